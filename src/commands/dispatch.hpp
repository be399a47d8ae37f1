#pragma once
// The one entry from the page to the core: twelve named commands, a JSON object of
// arguments in, one reply out through the responder (a JSON text, or an error text).
// The eight synchronous commands run to completion on the calling thread; the four
// asynchronous ones run as tasks on the runtime and reply from a worker when they end.
#include <functional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "poller/app.hpp"

using Responder = std::function<void(Result<std::string>)>;

// Every call is answered exactly once, an unknown command with an error; the one
// exception is a successful install_update, which ends the process instead.
void dispatch_command(AppContext& app, std::string_view command, const json& args, Responder respond);
// The same with the arguments as the page's JSON text; a text that does not read as
// JSON has no keys.
void dispatch_command(AppContext& app, std::string_view command, std::string_view args_json, Responder respond);
