#pragma once
// The commands that run to completion on the thread that calls them: configuration,
// tokens, refresh and the status list. Each succeeds as a whole and then wakes the poller
// where it changed what the poller reads, or replies an error text and wakes nobody. A
// success is the reply's JSON text. Those that call the keyring may wait on it for as long
// as its password prompt stays open: they are never called on the main thread, and the
// commands that change a token are called one at a time.
#include <string>

#include "common/result.hpp"
#include "config/model.hpp"
#include "poller/app.hpp"

Result<std::string> refresh_command(Shared& shared);
// has_token's reply to what the token store read.
Result<std::string> has_token_reply(const TokenRead& token);
// `asked`: when the page asked for the command (see TokenStore::store_secret).
Result<std::string> set_token_command(AppContext& app, const std::string& account_id, const std::string& token,
                                      TokenStore::Clock::time_point asked);
Result<std::string> get_config_command(const AppContext& app);
// `config` as read from the page; it is validated (and adjusted) before it is written.
Result<std::string> save_config_command(AppContext& app, Config config);
Result<std::string> add_account_command(AppContext& app, Account account, const std::string& token,
                                        TokenStore::Clock::time_point asked);
Result<std::string> remove_account_command(AppContext& app, const std::string& account_id,
                                           TokenStore::Clock::time_point asked);
Result<std::string> get_statuses_command(const Shared& shared);
