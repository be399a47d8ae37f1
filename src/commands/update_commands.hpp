#pragma once
// The update commands `check_update` and `install_update`, over the update facility in
// src/updates (manifest, signature check, installer).
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "common/result.hpp"
#include "updates/context.hpp"
#include "updates/manifest.hpp"

// At start: when this build cannot update itself, says so and why, once.
void say_if_not_self_updating(UpdateContext& context);

// The update on offer, none, or "Couldn't check for updates right now." (the reason goes
// to the log, once until it changes). None without fetching the manifest when the build
// cannot update itself, and when the program file may not be replaced (the reason logged
// likewise).
asio::awaitable<Result<std::optional<Update>>> check_for_update(UpdateContext& context);

// Reply: the `UpdateCheck` JSON text, {"current": …, "available": null | {"version": …, "notes": … | null}},
// followed by "self_update": "off" | "broken" in a build that cannot update itself (see
// `why_no_self_update`; "broken": its key does not read, so every check fails). Otherwise a
// failed check's error text.
asio::awaitable<Result<std::string>> check_update_command(UpdateContext& context);

// Ends the process when the update is installed; returns only with the error text to reply.
asio::awaitable<Status> install_update_command(UpdateContext& context, asio::any_io_executor blocking);
