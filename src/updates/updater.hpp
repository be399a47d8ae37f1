#pragma once
// The self-update facility: check the manifest, then download, verify and install a
// package. Everything here blocks; the update commands run it on the blocking pool.
#include <functional>
#include <optional>

#include "common/result.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"
#include "updates/self_replace.hpp"
#include "updates/semver.hpp"
#include "updates/settings.hpp"

struct Updater {
  UpdateSettings settings;
  MinisignKey key;
  SemVer current;
};

// Fails when the public key or the running version does not read.
Result<Updater> make_updater(const UpdateSettings& settings);

// Fetches the manifest: the update for this platform when it is newer, none otherwise.
Result<std::optional<Update>> check_manifest(const Updater& updater);

// Downloads the package, verifies its signature and only then writes it beside the
// program, runs `exit_cleanup`, replaces the program and starts it, and ends the
// process with exit code 0. Returns only when one of these steps fails.
Error download_and_install(const Updater& updater, const Update& update, const RunningProgram& program,
                           const std::function<void()>& exit_cleanup);
