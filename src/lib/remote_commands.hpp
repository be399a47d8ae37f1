#pragma once
// The listing and discovery commands. They run as tasks on the runtime; a success is the
// reply's JSON text.
#include <string>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "lib/app.hpp"

// What the account can watch: the JSON array of RemoteItem.
asio::awaitable<Result<std::string>> list_remote_command(AppContext& app, std::string account_id);
// What a pasted token can see at the provider: the JSON array of Candidate. `options` is
// the connect form's object.
asio::awaitable<Result<std::string>> discover_command(AppContext& app, std::string kind, std::string token,
                                                      json options);
