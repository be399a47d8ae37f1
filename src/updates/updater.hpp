#pragma once
// The self-update facility: check the manifest, then download, verify and install a
// package, with an HTTP client of its own. Both steps first read the settings' public
// key and running version, and fail when either does not read.
#include <functional>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "common/result.hpp"
#include "updates/manifest.hpp"
#include "updates/self_replace.hpp"
#include "updates/settings.hpp"

// Whether the settings' public key and running version read; the first failure's text
// when they do not. Such a build fails every check the same way.
Status read_updater_settings(const UpdateSettings& settings);

// Fetches the manifest: the update for this platform when it is newer, none otherwise.
asio::awaitable<Result<std::optional<Update>>> check_manifest(const UpdateSettings& settings);

// Downloads the package, verifies its signature and only then writes it beside the
// program (both on `blocking`: the package may be large), runs `exit_cleanup`, replaces
// the program and starts it, and ends the process with exit code 0. Returns only when one
// of these steps fails.
asio::awaitable<Error> download_and_install(const UpdateSettings& settings, const Update& update,
                                            const RunningProgram& program, asio::any_io_executor blocking,
                                            const std::function<void()>& exit_cleanup);
