#pragma once
// The update commands `check_update` and `install_update`.
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "common/result.hpp"
#include "platform/desktop.hpp"
#include "updates/found.hpp"
#include "updates/manifest.hpp"
#include "updates/self_replace.hpp"
#include "updates/settings.hpp"

// What the commands need, made once at start-up and kept for the life of the process.
struct UpdateContext {
  UpdateSettings settings;
  RunningProgram program;
  // The shell: its exit clean-up runs on the runtime worker that carries out the install,
  // just before the program file is replaced, and is undone when the replacement fails.
  HandOver& shell;
  // Whether the program file may be replaced (`can_write_beside`). Where it may not, no
  // update is offered: such an installation is updated by whatever installed it.
  std::function<Status(const std::filesystem::path& program)> replaceable = can_write_beside;
  Found found{};
};

// The update on offer, none, or "Couldn't check for updates right now." (the reason goes
// to standard error). None, with the reason on standard error and without fetching the
// manifest, when the program file may not be replaced.
asio::awaitable<Result<std::optional<Update>>> check_for_update(UpdateContext& context);

// Reply: the `UpdateCheck` JSON text, {"current": …, "available": null | {"version": …, "notes": … | null}}.
asio::awaitable<Result<std::string>> check_update_command(UpdateContext& context);

// Ends the process when the update is installed; returns only with the error text to reply.
asio::awaitable<Status> install_update_command(UpdateContext& context);
