/*
 * Backs the list_remote and discover commands. Each looks its provider kind up in a table, builds
 * a RemoteInput of a token and named values, and awaits the entry's list or find call with an
 * HttpClient made on the coroutine's own executor. list_remote_items first loads the saved account
 * and reads its token from the TokenStore, while discover_candidates takes both from the page. The
 * command wrappers pass errors through and turn a success into JSON text.
 */
#include "commands/remote_commands.hpp"

#include <algorithm>
#include <utility>

#include <asio/this_coro.hpp>

#include "common/text.hpp"
#include "config/file.hpp"
#include "net/http_client.hpp"
#include "net/runtime.hpp"
#include "providers/registry.hpp"
#include "providers/request.hpp"
#include "providers/settings.hpp"
#include "secrets/token_store.hpp"

namespace {

// The settings the row names, as stored; the first required one absent fails.
Result<RemoteInput> read_settings(const ListingEntry& entry, const Settings& settings, std::string token) {
  // Required settings go in the entry's order, each under its own key. The single optional key is
  // added only when setting_str finds it, and is skipped silently otherwise.
  RemoteInput input{{}, std::move(token)};
  for (const auto key : entry.required) {
    auto value = require_setting(settings, key);
    if (!value) return value.take_error();
    input.values.emplace_back(key, std::move(value).value());
  }
  if (!entry.optional.empty()) {
    if (auto value = setting_str(settings, entry.optional))
      input.values.emplace_back(entry.optional, std::move(*value));
  }
  return input;
}

// The first account with exactly that id, copied so the configuration can go.
Result<Account> find_saved_account(const std::filesystem::path& config_dir, const std::string& account_id) {
  auto config = load_config(config_dir);
  if (!config) return config.take_error();
  // With duplicate ids the first wins; moving out is fine because the loaded configuration is
  // local.
  for (auto& account : config->account) {
    if (account.id == account_id) return std::move(account);
  }
  return error("that account no longer exists");
}

}  // namespace

asio::awaitable<RemoteItems> list_remote_items(std::span<const ListingEntry> table,
                                               const std::filesystem::path& config_dir, TokenStore& tokens,
                                               asio::any_io_executor blocking, const ProviderHosts& hosts,
                                               const Clock& clock, const std::string& account_id) {
  // The file is read through run_blocking on the blocking executor, not on this coroutine's loop.
  auto account = co_await run_blocking(blocking, [&] { return find_saved_account(config_dir, account_id); });
  if (!account) co_return account.take_error();
  // The token is read for every kind, also for those refused below.
  auto token = token_or_error(co_await tokens.read_secret(account->id), account->id);
  if (!token) co_return token.take_error();
  // A client of the call's own, with the defaults these calls want, on the caller's loop.
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  HttpClient client(executor);
  const auto entry = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.kind == account->kind; });
  if (entry == table.end()) co_return unknown_provider(account->kind);
  auto input = read_settings(*entry, account->settings, std::move(token).value());
  if (!input) co_return input.take_error();
  const RemoteContext context{client, hosts, clock};
  co_return co_await entry->list(context, *input);
}

asio::awaitable<Result<std::string>> list_remote_command(std::filesystem::path config_dir, TokenStore& tokens,
                                                         asio::any_io_executor blocking, const ProviderHosts& hosts,
                                                         const Clock& clock, std::string account_id) {
  // Path and id are taken by value so this frame owns them; list_remote_items only borrows them,
  // which holds because it is awaited here.
  auto items = co_await list_remote_items(registered_listings(), config_dir, tokens, std::move(blocking), hosts, clock,
                                          account_id);
  if (!items) co_return items.take_error();
  co_return remote_items_json(*items);
}

// Only a non-blank string passes, returned untrimmed. Options that are null or not an object, as a
// left-out argument gives, fail the first required key; e.g. a required key `org` with {"org": "
// "} gives "Fill in org first".
Result<std::string> require_option(const json& options, std::string_view key) {
  if (options.is_object()) {
    const auto found = options.find(key);
    if (found != options.end() && found->is_string() && !is_blank(found->get_ref<const std::string&>())) {
      return found->get<std::string>();
    }
  }
  return error("Fill in " + std::string(key) + " first");
}

asio::awaitable<Candidates> discover_candidates(std::span<const DiscoveryEntry> table, const ProviderHosts& hosts,
                                                const Clock& clock, const std::string& kind, const std::string& token,
                                                const json& options) {
  // The token comes first, before the kind is even looked at.
  RemoteInput input{{}, std::string(trim_ws(token))};
  // The token is trimmed first, so one of only spaces or newlines gets this error, whatever the
  // kind.
  if (input.token.empty()) co_return error("Paste a token first");
  // A client of the call's own, with the defaults these calls want, on the caller's loop.
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  HttpClient client(executor);
  const auto entry = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.kind == kind; });
  if (entry == table.end()) co_return unknown_provider(kind);
  // The first absent or blank option, in the entry's order, decides the error.
  for (const auto key : entry->required) {
    auto value = require_option(options, key);
    if (!value) co_return value.take_error();
    input.values.emplace_back(key, std::move(value).value());
  }
  const RemoteContext context{client, hosts, clock};
  co_return co_await entry->find(context, input);
}

asio::awaitable<Result<std::string>> discover_command(const ProviderHosts& hosts, const Clock& clock, std::string kind,
                                                      std::string token, json options) {
  auto candidates = co_await discover_candidates(registered_discoveries(), hosts, clock, kind, token, options);
  if (!candidates) co_return candidates.take_error();
  co_return candidates_json(*candidates);
}
