/*
 * Answers a command name and its JSON arguments by looking the name up in a fixed table. Each
 * entry sets one of three function pointers, checked in the order change, sync, async. Change
 * commands are pushed as jobs onto account_commands, sync ones run inline under run_whole, and
 * async ones are spawned as coroutines on the runtime's executor. Every runner turns an escaping
 * exception into the same "command X threw" text.
 */
#include "commands/dispatch.hpp"

#include <array>
#include <exception>
#include <optional>
#include <system_error>

#include <asio/co_spawn.hpp>

#include "commands/command_args.hpp"
#include "commands/config_commands.hpp"
#include "commands/remote_commands.hpp"
#include "commands/update_commands.hpp"
#include "config/json_form.hpp"

namespace {

using Reply = Result<std::string>;
// The arguments are taken in the order the command lists them; the first that fails
// decides the reply.
using SyncCommand = Reply (*)(AppContext&, const CommandCall&);
// Those that change a token also take when the page asked for them.
using Asked = TokenStore::Clock::time_point;
using ChangeCommand = Reply (*)(AppContext&, const CommandCall&, Asked);
// Asynchronous commands take their arguments inside the task; no value means no reply.
using AsyncCommand = asio::awaitable<std::optional<Reply>> (*)(AppContext&, std::string_view, json);

// The return type is the reader's own. A missing key comes back as value_arg's error unchanged,
// while a reader's failure is wrapped so the page sees key and command, e.g. "invalid args
// `config` for command `save_config`: " followed by the reader's text.
template <class Reader>
auto read_arg(const CommandCall& call, std::string_view key, Reader read) -> decltype(read(json())) {
  auto value = value_arg(call, key);
  if (!value) return value.take_error();
  auto read_value = read(*value);
  if (!read_value) return invalid_args(call, key, read_value.error());
  return read_value;
}

Reply refresh(AppContext& app, const CommandCall&) { return refresh_command(app.shared); }

Reply set_token(AppContext& app, const CommandCall& call, Asked asked) {
  auto account = text_arg(call, "account");
  if (!account) return account.take_error();
  auto token = text_arg(call, "token");
  if (!token) return token.take_error();
  return set_token_command(app, *account, *token, asked);
}

Reply get_config(AppContext& app, const CommandCall&) { return get_config_command(app); }

Reply save_config(AppContext& app, const CommandCall& call) {
  auto config = read_arg(call, "config", config_from_json);
  if (!config) return config.take_error();
  return save_config_command(app, std::move(config).value());
}

Reply add_account(AppContext& app, const CommandCall& call, Asked asked) {
  auto account = read_arg(call, "account", account_from_json);
  if (!account) return account.take_error();
  auto token = text_arg(call, "token");
  if (!token) return token.take_error();
  return add_account_command(app, std::move(account).value(), *token, asked);
}

Reply remove_account(AppContext& app, const CommandCall& call, Asked asked) {
  auto id = text_arg(call, "id");
  if (!id) return id.take_error();
  return remove_account_command(app, *id, asked);
}

Reply get_statuses(AppContext& app, const CommandCall&) { return get_statuses_command(app.shared); }

// The account argument is checked before the coroutine suspends on the token store's read.
// has_token_reply then turns a present token into "true" and an absent one into "false".
asio::awaitable<std::optional<Reply>> has_token(AppContext& app, std::string_view name, json args) {
  const CommandCall call{name, args};
  auto account = text_arg(call, "account");
  if (!account) co_return account.take_error();
  co_return has_token_reply(co_await app.tokens.read_secret(std::move(account).value()));
}

asio::awaitable<std::optional<Reply>> list_remote(AppContext& app, std::string_view name, json args) {
  const CommandCall call{name, args};
  auto account = text_arg(call, "account");
  if (!account) co_return account.take_error();
  co_return co_await list_remote_command(app.config_dir, app.tokens, app.runtime.blocking(), app.hosts, app.clock,
                                         std::move(account).value());
}

asio::awaitable<std::optional<Reply>> discover(AppContext& app, std::string_view name, json args) {
  const CommandCall call{name, args};
  auto kind = text_arg(call, "kind");
  if (!kind) co_return kind.take_error();
  auto token = text_arg(call, "token");
  if (!token) co_return token.take_error();
  auto options = optional_object_arg(call, "options");
  if (!options) co_return options.take_error();
  co_return co_await discover_command(app.hosts, app.clock, std::move(kind).value(), std::move(token).value(),
                                      std::move(options).value());
}

asio::awaitable<std::optional<Reply>> check_update(AppContext& app, std::string_view, json) {
  co_return co_await check_update_command(app.updates);
}

asio::awaitable<std::optional<Reply>> install_update(AppContext& app, std::string_view, json) {
  Status installed = co_await install_update_command(app.updates, app.runtime.blocking());
  // A successful install yields no value, so start_task sends no reply for it; only a failure is
  // answered.
  if (installed) co_return std::nullopt;
  co_return installed.take_error();
}

// How a command runs. One that runs to completion runs on the calling thread, unless it
// changes a token: then it waits its turn in the token changes' queue, for a keyring that
// may wait as long as its password prompt stays open, and the caller's thread goes on
// serving the tray, the window and the others. The others run as tasks on the runtime.
struct Command {
  std::string_view name;
  SyncCommand sync = nullptr;
  ChangeCommand change = nullptr;
  AsyncCommand async = nullptr;
};

// Looked up by a linear scan on name. Positional initialisation fills sync, then change, then
// async, so the nullptr padding picks the runner: {"set_token", nullptr, set_token} is a change
// command.
constexpr std::array commands{
    Command{"refresh", refresh},
    Command{"has_token", nullptr, nullptr, has_token},
    Command{"set_token", nullptr, set_token},
    Command{"get_config", get_config},
    Command{"save_config", save_config},
    Command{"add_account", nullptr, add_account},
    Command{"remove_account", nullptr, remove_account},
    Command{"get_statuses", get_statuses},
    Command{"list_remote", nullptr, nullptr, list_remote},
    Command{"discover", nullptr, nullptr, discover},
    Command{"check_update", nullptr, nullptr, check_update},
    Command{"install_update", nullptr, nullptr, install_update},
};

Error threw(std::string_view name) { return error("command " + std::string(name) + " threw"); }

template <class Body>
Reply run_whole(std::string_view name, Body body) {
  try {
    return body();
  } catch (...) {
    return threw(name);
  }
}

void queue_change(AppContext& app, const Command& command, json args, Responder respond) {
  // The job outlives this call, so it keeps references only to app and to the static table entry,
  // and owns its arguments and responder. asked is taken when queued, not when the job starts
  // behind earlier changes.
  auto job = [&app, &command, args = std::move(args), respond, asked = TokenStore::Clock::now()]() {
    respond(run_whole(command.name, [&] { return command.change(app, CommandCall{command.name, args}, asked); }));
  };
  try {
    app.account_commands.push(std::move(job));
  } catch (const std::system_error&) {
    respond(error("command " + std::string(command.name) + " could not be started"));
  }
}

void start_task(AppContext& app, const Command& command, json args, Responder respond) {
  // The completion handler alone replies: an exception escaping the coroutine gives the threw
  // error, an empty optional sends nothing, and a value is forwarded.
  asio::co_spawn(
      app.runtime.executor(), command.async(app, command.name, std::move(args)),
      [respond = std::move(respond), name = command.name](std::exception_ptr failure, std::optional<Reply> reply) {
        if (failure) {
          respond(threw(name));
        } else if (reply) {
          respond(std::move(*reply));
        }
      });
}

}  // namespace

void dispatch_command(AppContext& app, std::string_view name, const json& args, Responder respond) {
  for (const Command& command : commands) {
    if (command.name != name) continue;
    // Sync commands borrow args because they finish before this returns; the other kinds copy it,
    // since they run later.
    if (command.change) {
      queue_change(app, command, args, std::move(respond));
    } else if (command.sync) {
      respond(run_whole(command.name, [&] { return command.sync(app, CommandCall{command.name, args}); }));
    } else {
      start_task(app, command, args, std::move(respond));
    }
    return;
  }
  respond(error("command " + std::string(name) + " not found"));
}

void dispatch_command(AppContext& app, std::string_view name, std::string_view args_json, Responder respond) {
  auto args = parse_strict(args_json);
  // Text that fails parse_strict becomes JSON null, which has no keys, so has_token with args
  // "{oops" answers "invalid args `account` for command `has_token`: command has_token missing
  // required key account".
  dispatch_command(app, name, args ? *args : json(), std::move(respond));
}
