#include "updates/updater.hpp"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <asio/this_coro.hpp>

#include "net/http_client.hpp"
#include "net/runtime.hpp"
#include "updates/minisign.hpp"
#include "updates/semver.hpp"

namespace {

// Far above any real package; a download that passes it is not one.
constexpr std::size_t package_limit = 256 * 1024 * 1024;

// A package may take long to come over a slow line: the time limit is set beyond any
// transfer, and only a server that stops sending ends one early.
HttpSettings client_settings(const UpdateSettings& settings) {
  HttpSettings client;
  client.user_agent = "quorvel-updater/" + settings.version;
  client.total_timeout = std::chrono::hours(24);
  client.stall_limit = settings.stall_limit;
  return client;
}

std::string stopped_answering(const char* while_doing, const HttpResponse& reply) {
  return std::string("the update server stopped answering while ") + while_doing + ": " + reply.failure;
}

HttpRequest get(const std::string& url, const char* accept = nullptr) {
  HttpRequest request;
  request.url = url;
  if (accept != nullptr) request.headers.push_back(HttpHeader{"Accept", accept});
  return request;
}

bool success(const HttpResponse& reply) { return reply.status >= 200 && reply.status <= 299; }

std::string status_text(const HttpResponse& reply) {
  return std::to_string(reply.status) + (reply.reason.empty() ? "" : " " + reply.reason);
}

}  // namespace

Result<Updater> make_updater(const UpdateSettings& settings) {
  if (settings.endpoint.empty()) return error("this build has no update manifest address");
  const auto current = parse_semver(settings.version);
  if (!current) return error("the running version \"" + settings.version + "\" is not a semantic version");
  if (settings.pubkey.empty()) return Updater{*current, std::nullopt};
  auto key = read_minisign_key(settings.pubkey);
  if (!key) return key.take_error();
  return Updater{*current, *key};
}

asio::awaitable<Result<std::optional<Update>>> check_manifest(const UpdateSettings& settings, const Updater& updater) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  HttpClient client(executor, client_settings(settings));
  const auto reply = co_await client.send(get(settings.endpoint));
  if (reply.stalled) co_return error(stopped_answering("fetching the manifest", reply));
  if (reply.status == 0) co_return error("cannot fetch the manifest: " + reply.failure);
  if (!success(reply)) co_return error("Manifest request failed with status: " + status_text(reply));
  if (!reply.body) co_return error("the manifest download was incomplete: " + reply.failure);
  co_return read_manifest(*reply.body, updater.current, settings.target);
}

// GCC 12 at -O2 reports Asio's coroutine frame, made and freed by its promise's own new and
// sized delete, as a mismatched pair; the report is false.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<Error> download_and_install(const UpdateSettings& settings, const Updater& updater,
                                            const Update& update, const RunningProgram& program,
                                            asio::any_io_executor blocking, const std::function<void()>& exit_cleanup) {
  // Without a key nothing downloaded could be trusted: no need to fetch it.
  if (!updater.key) co_return error("this build has no update key to verify the package with");
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  HttpClient client(executor, client_settings(settings));
  HttpRequest request = get(update.url, "application/octet-stream");
  request.body_limit = package_limit;
  const auto package = co_await client.send(std::move(request));
  if (package.stalled) co_return error(stopped_answering("downloading the package", package));
  if (package.status == 0) co_return error("cannot download the package: " + package.failure);
  if (!success(package)) co_return error("Download request failed with status: " + status_text(package));
  if (!package.body) co_return error("the package download was incomplete: " + package.failure);
  auto staged = co_await run_blocking(std::move(blocking), [&]() -> Result<std::filesystem::path> {
    if (auto verified = verify_minisign(*package.body, update.signature, *updater.key); !verified) {
      return verified.take_error();
    }
    return stage_beside(program.path, *package.body);
  });
  if (!staged) co_return staged.take_error();
  exit_cleanup();
  if (auto started = replace_and_start(*staged, program); !started) co_return started.take_error();
  std::fflush(nullptr);
  std::_Exit(0);
}
#pragma GCC diagnostic pop
