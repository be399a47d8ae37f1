#pragma once
// The update commands `check_update` and `install_update`.
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "common/result.hpp"
#include "updates/found.hpp"
#include "updates/manifest.hpp"
#include "updates/self_replace.hpp"
#include "updates/settings.hpp"

// What the commands need, made once at start-up and kept for the life of the process.
struct UpdateContext {
  UpdateSettings settings;
  RunningProgram program;
  // The shell's exit clean-up; called on the runtime worker that carries out the install,
  // just before the program file is replaced, and must return only once it is finished.
  std::function<void()> exit_cleanup;
  Found found{};
};

// The update on offer, none, or "Couldn't check for updates right now." (the reason goes
// to standard error).
asio::awaitable<Result<std::optional<Update>>> check_for_update(UpdateContext& context);

// Reply: the `UpdateCheck` JSON text, {"current": …, "available": null | {"version": …, "notes": … | null}}.
asio::awaitable<Result<std::string>> check_update_command(UpdateContext& context);

// Ends the process when the update is installed; returns only with the error text to reply.
asio::awaitable<Status> install_update_command(UpdateContext& context);
