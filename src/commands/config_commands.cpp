#include "commands/config_commands.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "config/file.hpp"
#include "config/json_form.hpp"
#include "config/status.hpp"
#include "config/validate.hpp"

namespace {

const std::string null_reply = "null";

std::string trimmed(const std::string& token) { return std::string(trim_ws(token)); }

// The configuration with `account` appended, when its id is free and the whole passes.
Result<Config> with_new_account(Result<Config> loaded, const Account& account) {
  if (!loaded) return loaded;
  Config config = std::move(loaded).value();
  const bool taken = std::any_of(config.account.begin(), config.account.end(),
                                 [&](const Account& existing) { return existing.id == account.id; });
  if (taken) return error("that account already exists");
  config.account.push_back(account);
  if (Status valid = validate_config(config); !valid) return valid.take_error();
  return config;
}

}  // namespace

Result<std::string> refresh_command(Shared& shared) {
  // The flag goes up before the wake-up, so the cycle it starts sees it.
  shared.force_refresh.exchange(true);
  shared.wake.notify();
  return null_reply;
}

Result<std::string> has_token_command(TokenStore& tokens, const std::string& account_id) {
  auto token = tokens.read_secret(account_id);
  if (!token) return token.take_error();
  return std::string(token->has_value() ? "true" : "false");
}

Result<std::string> set_token_command(AppContext& app, const std::string& account_id, const std::string& token) {
  if (Status stored = app.tokens.store_secret(account_id, trimmed(token)); !stored) return stored.take_error();
  app.shared.wake.notify();
  return null_reply;
}

Result<std::string> get_config_command(const AppContext& app) {
  auto config = load_config(app.config_dir);
  if (!config) return config.take_error();
  return to_compact_json(config_to_json(*config));
}

Result<std::string> save_config_command(AppContext& app, Config config) {
  if (Status valid = validate_config(config); !valid) return valid.take_error();
  {
    const std::lock_guard writing(app.shared.config_writes);
    if (Status written = write_config(app.config_dir, config); !written) return written.take_error();
  }
  app.shared.wake.notify();
  return null_reply;
}

Result<std::string> add_account_command(AppContext& app, Account account, const std::string& token) {
  // A taken id or a configuration that would not pass is answered before the keyring is asked.
  if (auto checked = with_new_account(load_config(app.config_dir), account); !checked) return checked.take_error();
  if (Status stored = app.tokens.store_secret(account.id, trimmed(token)); !stored) return stored.take_error();
  Status written = done();
  {
    // Read again: the file may have been saved while the keyring had the token.
    const std::lock_guard writing(app.shared.config_writes);
    auto config = with_new_account(load_config(app.config_dir), account);
    written = config ? write_config(app.config_dir, *config) : Status(config.take_error());
  }
  if (!written) {
    // Keep the store in step with the file; a failure here leaves only the write's text.
    (void)app.tokens.delete_secret(account.id);
    return written.take_error();
  }
  app.shared.wake.notify();
  return null_reply;
}

Result<std::string> remove_account_command(AppContext& app, const std::string& account_id) {
  {
    const std::lock_guard writing(app.shared.config_writes);
    auto loaded = load_config(app.config_dir);
    if (!loaded) return loaded.take_error();
    Config config = std::move(loaded).value();
    std::erase_if(config.account, [&](const Account& account) { return account.id == account_id; });
    std::erase_if(config.service, [&](const Service& service) { return service.account == account_id; });
    if (Status written = write_config(app.config_dir, config); !written) return written.take_error();
  }
  // The file already lacks the account; without the deletion the poller is not woken.
  if (Status deleted = app.tokens.delete_secret(account_id); !deleted) return deleted.take_error();
  app.shared.wake.notify();
  return null_reply;
}

Result<std::string> get_statuses_command(const Shared& shared) { return statuses_to_json(shared.latest()); }
