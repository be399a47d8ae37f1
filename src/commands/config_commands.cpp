#include "commands/config_commands.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "config/file.hpp"
#include "config/json_form.hpp"
#include "config/status.hpp"
#include "config/validate.hpp"

namespace {

const std::string null_reply = "null";

std::string trimmed(const std::string& token) { return std::string(trim_ws(token)); }

bool has_account(const Config& config, const std::string& id) {
  return std::any_of(config.account.begin(), config.account.end(),
                     [&](const Account& existing) { return existing.id == id; });
}

// The configuration with `account` appended, when its id is free and the whole passes.
Result<Config> with_new_account(Result<Config> loaded, const Account& account) {
  if (!loaded) return loaded;
  Config config = std::move(loaded).value();
  if (has_account(config, account.id)) return error("that account already exists");
  config.account.push_back(account);
  if (Status valid = validate_config(config); !valid) return valid.take_error();
  return config;
}

// The account and its items gone; projects stay.
void without_account(Config& config, const std::string& id) {
  std::erase_if(config.account, [&](const Account& account) { return account.id == id; });
  std::erase_if(config.service, [&](const Service& service) { return service.account == id; });
}

}  // namespace

Result<std::string> refresh_command(Shared& shared) {
  // The flag goes up before the wake-up, so the cycle it starts sees it.
  shared.force_refresh.exchange(true);
  shared.wake.notify();
  return null_reply;
}

Result<std::string> has_token_reply(const TokenRead& token) {
  if (!token) return token.take_error();
  return std::string(token->has_value() ? "true" : "false");
}

// Any account id takes a token, in the file or not yet: a script may store the token
// before it saves the account.
Result<std::string> set_token_command(AppContext& app, const std::string& account_id, const std::string& token,
                                      TokenStore::Clock::time_point asked) {
  if (Status stored = app.tokens.store_secret(account_id, trimmed(token), asked); !stored) return stored.take_error();
  app.shared.wake.notify();
  return null_reply;
}

Result<std::string> get_config_command(const AppContext& app) {
  auto config = load_config(app.config_dir);
  if (!config) return config.take_error();
  return to_compact_json(config_to_json(*config));
}

Result<std::string> save_config_command(AppContext& app, Config config) {
  if (Status valid = validate_config(config); !valid) return valid.take_error();
  {
    const std::lock_guard writing(app.shared.config_writes);
    for (const auto& id : app.shared.removing) without_account(config, id);
    if (Status written = write_config(app.config_dir, config); !written) return written.take_error();
  }
  app.shared.wake.notify();
  return null_reply;
}

// The other token changes do not overlap this one (they wait in the same queue), so the
// id found free stays free until the file is written, unless a save of the whole
// configuration puts the account in meanwhile.
Result<std::string> add_account_command(AppContext& app, Account account, const std::string& token,
                                        TokenStore::Clock::time_point asked) {
  // A taken id or a configuration that would not pass is answered before the keyring is asked.
  if (auto checked = with_new_account(load_config(app.config_dir), account); !checked) return checked.take_error();
  if (Status stored = app.tokens.store_secret(account.id, trimmed(token), asked); !stored) return stored.take_error();
  Status written = done();
  bool put_in_by_a_save = false;
  {
    // Read again: the file may have been saved while the keyring had the token.
    const std::lock_guard writing(app.shared.config_writes);
    auto loaded = load_config(app.config_dir);
    put_in_by_a_save = loaded && has_account(*loaded, account.id);
    auto config = with_new_account(std::move(loaded), account);
    written = config ? write_config(app.config_dir, *config) : Status(config.take_error());
  }
  if (!written) {
    // Only the token this command stored goes; an account that a save put in keeps it. A
    // failure here leaves only the first text.
    if (!put_in_by_a_save) (void)app.tokens.delete_secret(account.id);
    return written.take_error();
  }
  app.shared.wake.notify();
  return null_reply;
}

Result<std::string> remove_account_command(AppContext& app, const std::string& account_id,
                                           TokenStore::Clock::time_point asked) {
  {
    const std::lock_guard writing(app.shared.config_writes);
    auto loaded = load_config(app.config_dir);
    if (!loaded) return loaded.take_error();
    Config config = std::move(loaded).value();
    without_account(config, account_id);
    if (Status written = write_config(app.config_dir, config); !written) return written.take_error();
    app.shared.removing.insert(account_id);
  }
  Status deleted = app.tokens.delete_secret(account_id, asked);
  {
    const std::lock_guard writing(app.shared.config_writes);
    app.shared.removing.erase(account_id);
  }
  // Only a whole success wakes the poller; the next cycle picks the written file up.
  if (!deleted) return deleted.take_error();
  app.shared.wake.notify();
  return null_reply;
}

Result<std::string> get_statuses_command(const Shared& shared) { return statuses_to_json(shared.latest()); }
