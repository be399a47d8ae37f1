#include "commands/update_commands.hpp"

#include <utility>

#include "common/json.hpp"
#include "updates/updater.hpp"

namespace {

constexpr const char* check_failed = "Couldn't check for updates right now.";
constexpr const char* nothing_to_install = "There is no update to install.";
constexpr const char* install_failed = "The update couldn't be installed. Try again in a moment.";

std::string update_check_json(const std::string& current, const std::optional<Update>& update) {
  ordered_json reply = {{"current", current}, {"available", nullptr}};
  if (update) {
    reply["available"] = {{"version", update->version}, {"notes", text_or_null(update->notes)}};
  }
  return to_compact_json(reply);
}

asio::awaitable<Result<std::optional<Update>>> ask_manifest(UpdateContext& context) {
  const auto updater = make_updater(context.settings);
  if (!updater) co_return updater.take_error();
  // A program file that may not be replaced could never take an update: such an
  // installation is updated by whatever installed it.
  if (!context.replaceable(context.program.path)) co_return std::optional<Update>();
  co_return co_await check_manifest(context.settings, *updater);
}

// Runs the download and hand-over; the text of the step that failed.
asio::awaitable<Error> install(UpdateContext& context, const Update& update, asio::any_io_executor blocking) {
  const auto updater = make_updater(context.settings);
  if (!updater) co_return updater.take_error();
  bool stepped_aside = false;
  const std::function<void()> exit_cleanup = [&] {
    stepped_aside = true;
    context.shell.exit_cleanup();
  };
  Error failure = co_await download_and_install(context.settings, *updater, update, context.program,
                                                std::move(blocking), exit_cleanup);
  // The user keeps a working program: tray and window come back before the error is replied.
  if (stepped_aside) context.shell.restore();
  co_return failure;
}

}  // namespace

asio::awaitable<Result<std::optional<Update>>> check_for_update(UpdateContext& context) {
  auto answer = co_await ask_manifest(context);
  if (!answer) {
    context.log.write("update check failed: " + answer.error());
    co_return error(check_failed);
  }
  co_return answer;
}

asio::awaitable<Result<std::string>> check_update_command(UpdateContext& context) {
  const std::string current = context.settings.version;
  auto answer = co_await check_for_update(context);
  if (!answer) co_return answer.take_error();
  {
    const std::lock_guard lock(context.found.mutex);
    context.found.update = *answer;
  }
  co_return update_check_json(current, *answer);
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
  const Error failure = co_await install(context, *update, std::move(blocking));
  context.log.write("update install failed: " + failure.text);
  co_return error(install_failed);
}
