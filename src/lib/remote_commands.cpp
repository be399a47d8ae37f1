#include "lib/remote_commands.hpp"

#include "providers/discovery.hpp"
#include "providers/listing.hpp"

asio::awaitable<Result<std::string>> list_remote_command(AppContext& app, std::string account_id) {
  return list_remote_reply(app.config_dir, app.tokens, app.hosts, app.clock, std::move(account_id));
}

asio::awaitable<Result<std::string>> discover_command(AppContext& app, std::string kind, std::string token,
                                                      json options) {
  return discover_reply(app.hosts, app.clock, std::move(kind), std::move(token), std::move(options));
}
