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

// The update on offer, none, or "Couldn't check for updates right now." with the reason
// written to the log as "update check failed: {why}". An installation whose program file
// may not be replaced is offered none, without fetching the manifest.
asio::awaitable<Result<std::optional<Update>>> check_for_update(UpdateContext& context);

// Reply: the `UpdateCheck` JSON text, {"current": …, "available": null | {"version": …, "notes": … | null}},
// or a failed check's error text.
asio::awaitable<Result<std::string>> check_update_command(UpdateContext& context);

// Ends the process when the update is installed; returns only with the error text to reply.
asio::awaitable<Status> install_update_command(UpdateContext& context, asio::any_io_executor blocking);
