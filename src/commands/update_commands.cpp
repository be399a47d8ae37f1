#include "commands/update_commands.hpp"

#include <utility>

#include "common/json.hpp"
#include "updates/updater.hpp"

namespace {

constexpr const char* check_failed = "Couldn't check for updates right now.";
constexpr const char* nothing_to_install = "There is no update to install.";
constexpr const char* install_failed = "The update couldn't be installed. Try again in a moment.";

// `self_update` is given only for an installation that cannot update itself: "off" when it
// was built without a key or a manifest address, or its program file may not be replaced
// (a system-wide install); "broken" when its key does not read.
std::string update_check_json(const std::string& current, const std::optional<Update>& update,
                              const char* self_update = nullptr) {
  ordered_json reply = {{"current", current}, {"available", nullptr}};
  if (update) {
    reply["available"] = {{"version", update->version}, {"notes", text_or_null(update->notes)}};
  }
  if (self_update != nullptr) reply["self_update"] = self_update;
  return to_compact_json(reply);
}

// Whether this installation can update itself. Without a key or an address nothing could
// be verified, as start-up has said; a program file it may not replace could never take an
// update, which is said here, once until it changes.
bool updates_itself(UpdateContext& context) {
  if (why_no_self_update(context.settings)) return false;
  auto writable = context.replaceable(context.program.path);
  if (!writable) {
    context.check_log.holding(context.log, {"quorvel: update check skipped: " + writable.error() +
                                            "; this installation is updated where it was installed"});
  }
  return writable.ok();
}

asio::awaitable<Result<std::optional<Update>>> ask_manifest(UpdateContext& context) {
  auto answer = co_await check_manifest(context.settings);
  if (!answer) {
    context.check_log.holding(context.log, {"quorvel: update check failed: " + answer.error()});
    co_return error(check_failed);
  }
  context.check_log.holding(context.log, {});
  co_return answer;
}

}  // namespace

void say_if_not_self_updating(UpdateContext& context) {
  if (const auto why = why_no_self_update(context.settings)) {
    context.log.write("quorvel: this build does not update itself: " + *why);
  }
}

asio::awaitable<Result<std::optional<Update>>> check_for_update(UpdateContext& context) {
  // An update that could never be verified or installed is not offered.
  if (!updates_itself(context)) co_return std::optional<Update>();
  co_return co_await ask_manifest(context);
}

asio::awaitable<Result<std::string>> check_update_command(UpdateContext& context) {
  const std::string current = context.settings.version;
  const bool self_updating = updates_itself(context);
  Result<std::optional<Update>> answer = std::optional<Update>();
  if (self_updating) answer = co_await ask_manifest(context);
  if (!answer) {
    // A key that does not read fails every check alike: the page still learns the running
    // version, and that retrying will not help.
    if (!read_updater_settings(context.settings)) co_return update_check_json(current, std::nullopt, "broken");
    co_return answer.take_error();
  }
  {
    const std::lock_guard lock(context.found.mutex);
    context.found.update = *answer;
  }
  co_return update_check_json(current, *answer, self_updating ? nullptr : "off");
}

asio::awaitable<Status> install_update_command(UpdateContext& context, asio::any_io_executor blocking) {
  std::optional<Update> update;
  {
    const std::lock_guard lock(context.found.mutex);
    update = std::exchange(context.found.update, std::nullopt);
  }
  if (!update) {
    auto answer = co_await check_for_update(context);
    if (!answer) co_return answer.take_error();
    if (!*answer) co_return error(nothing_to_install);
    update = std::move(*answer);
  }
  bool stepped_aside = false;
  const std::function<void()> exit_cleanup = [&] {
    stepped_aside = true;
    context.shell.exit_cleanup();
  };
  const Error failure =
      co_await download_and_install(context.settings, *update, context.program, std::move(blocking), exit_cleanup);
  // The user keeps a working program: tray and window come back before the error is replied.
  if (stepped_aside) context.shell.restore();
  context.log.write("quorvel: update install failed: " + failure.text);
  co_return error(install_failed);
}
