#include "updates/updater.hpp"

#include <cstdio>
#include <cstdlib>

#include "updates/fetch.hpp"

namespace {

std::string user_agent(const Updater& updater) { return "quorvel-updater/" + updater.settings.version; }

bool success(const Fetched& reply) { return reply.status >= 200 && reply.status <= 299; }

std::string status_text(const Fetched& reply) {
  return std::to_string(reply.status) + (reply.reason.empty() ? "" : " " + reply.reason);
}

}  // namespace

Result<Updater> make_updater(const UpdateSettings& settings) {
  auto key = read_minisign_key(settings.pubkey);
  if (!key) return key.take_error();
  const auto current = parse_semver(settings.version);
  if (!current) return error("the running version \"" + settings.version + "\" is not a semantic version");
  return Updater{settings, *key, *current};
}

Result<std::optional<Update>> check_manifest(const Updater& updater) {
  const auto reply = fetch(updater.settings.endpoint, "", user_agent(updater));
  if (!reply.failure.empty()) return error("cannot fetch the manifest: " + reply.failure);
  if (!success(reply)) return error("Manifest request failed with status: " + status_text(reply));
  return read_manifest(reply.body, updater.current, updater.settings.target);
}

Error download_and_install(const Updater& updater, const Update& update, const RunningProgram& program,
                           const std::function<void()>& exit_cleanup) {
  const auto package = fetch(update.url, "application/octet-stream", user_agent(updater));
  if (!package.failure.empty()) return error("cannot download the package: " + package.failure);
  if (!success(package)) return error("Download request failed with status: " + status_text(package));
  if (auto verified = verify_minisign(package.body, update.signature, updater.key); !verified) {
    return verified.take_error();
  }
  auto staged = stage_beside(program.path, package.body);
  if (!staged) return staged.take_error();
  exit_cleanup();
  if (auto started = replace_and_start(*staged, program); !started) return started.take_error();
  std::fflush(nullptr);
  std::_Exit(0);
}
