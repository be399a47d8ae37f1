#pragma once
// The listing and discovery commands. They run as tasks on the runtime; a success is the
// reply's JSON text. Each is a frame around one provider's routine, picked by kind from
// the providers' tables.
//
// list_remote: what a saved account offers to watch. The frame loads the configuration,
// finds the account, reads its token, builds a client, reads the settings its kind's row
// names and runs the provider's listing, whose rows it replies unchanged.
//
// discover: what a pasted token can see at a provider, before any account exists. The
// frame trims the token, builds a client, reads the connect-form options its kind's row
// names and runs the provider's discovery, whose candidates it replies unchanged. It
// reads neither the configuration nor the credential store.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "providers/discovery.hpp"
#include "providers/hosts.hpp"
#include "providers/listing.hpp"

class TokenStore;

// The rows of the account `account_id` in the configuration of `config_dir`, by `table`.
// The file and the keyring are read on `blocking`, never on the caller's loop.
asio::awaitable<RemoteItems> list_remote_items(std::span<const ListingEntry> table,
                                               const std::filesystem::path& config_dir, TokenStore& tokens,
                                               asio::any_io_executor blocking, const ProviderHosts& hosts,
                                               const Clock& clock, const std::string& account_id);

// The list_remote command: the JSON array of RemoteItem, or the error text.
asio::awaitable<Result<std::string>> list_remote_command(std::filesystem::path config_dir, TokenStore& tokens,
                                                         asio::any_io_executor blocking, const ProviderHosts& hosts,
                                                         const Clock& clock, std::string account_id);

// The option's text as sent, or "Fill in {key} first" when there are no options or the
// value is missing, not text, or blank.
Result<std::string> require_option(const json& options, std::string_view key);

// The candidates the token can see, by `table`. `options` is the connect form's object;
// null stands for none.
asio::awaitable<Candidates> discover_candidates(std::span<const DiscoveryEntry> table, const ProviderHosts& hosts,
                                                const Clock& clock, const std::string& kind, const std::string& token,
                                                const json& options);

// The discover command: the JSON array of Candidate, or the error text.
asio::awaitable<Result<std::string>> discover_command(const ProviderHosts& hosts, const Clock& clock, std::string kind,
                                                      std::string token, json options);
