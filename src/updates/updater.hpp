#pragma once
// The self-update facility: check the manifest, then download, verify and install a
// package, with an HTTP client of its own.
#include <functional>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "common/result.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"
#include "updates/self_replace.hpp"
#include "updates/semver.hpp"
#include "updates/settings.hpp"

// What the settings give the facility: the running version to compare with, and the key
// every package must be signed with. A build made without a key has none: it checks like
// any other, and every install fails before its download.
struct Updater {
  SemVer current;
  std::optional<MinisignKey> key;
};

// Fails when the manifest's address is empty, the key is given but does not read, or the
// running version is not a semantic version.
Result<Updater> make_updater(const UpdateSettings& settings);

// Fetches the manifest: the update for this platform when it is newer, none otherwise.
asio::awaitable<Result<std::optional<Update>>> check_manifest(const UpdateSettings& settings, const Updater& updater);

// Downloads the package, verifies its signature and only then writes it beside the
// program (both on `blocking`: the package may be large), runs `exit_cleanup`, replaces
// the program and starts it, and ends the process with exit code 0. Returns only when one
// of these steps fails.
asio::awaitable<Error> download_and_install(const UpdateSettings& settings, const Updater& updater,
                                            const Update& update, const RunningProgram& program,
                                            asio::any_io_executor blocking, const std::function<void()>& exit_cleanup);
