#pragma once
// The update commands. They run as tasks on the runtime and look up the update slot
// (app.found) themselves.
#include <string>

#include <asio/awaitable.hpp>

#include "common/result.hpp"
#include "lib/app.hpp"

// The UpdateCheck JSON text.
asio::awaitable<Result<std::string>> check_update_command(AppContext& app);
// Ends the process once the installer is started; returns only with a failure, or with
// success when the installer did not end the process (no reply is sent then).
asio::awaitable<Status> install_update_command(AppContext& app);
