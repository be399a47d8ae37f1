#pragma once
// The one entry from the page to the core: twelve named commands, a JSON object of
// arguments in, one reply out through the responder (a JSON text, or an error text).
// The synchronous commands run to completion on the calling thread, except the three that
// change an account's token, which queue behind the account's earlier ones on a thread of
// the account's own; has_token and the four asynchronous ones run as tasks on the runtime.
// Those that do not run on the calling thread reply from another thread when they end:
// the responder must be safe to call from any thread. A command that throws replies
// "command {} threw".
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
