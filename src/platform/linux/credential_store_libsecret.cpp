#include "platform/linux/credential_store_libsecret.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "common/text.hpp"

namespace {

// Items are matched on the target attribute alone, so an item another program stored under
// the same target name is that account's token too.
const SecretSchema* schema() {
  static const SecretSchema value = {
      "fr.tramwik.quorvel",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &value;
}

std::string target_of(const std::string& account_id) { return account_id + ".quorvel"; }

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Not logged here: a missing keyring fails every read of every cycle, and the poller says
// it once.
Error failure_text(const GError* failure) {
  return error(keyring_fault_text(keyring_fault(*failure), failure->message));
}

}  // namespace

KeyringFault keyring_fault(const GError& failure) {
  if (failure.domain == G_DBUS_ERROR) {
    switch (failure.code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED: return KeyringFault::no_service;
      // The default alias names a collection that is not there (or none at all).
      case G_DBUS_ERROR_UNKNOWN_METHOD:
      case G_DBUS_ERROR_UNKNOWN_OBJECT: return KeyringFault::no_default_keyring;
      default: return KeyringFault::unreachable;
    }
  }
  if (failure.domain == SECRET_ERROR && failure.code == SECRET_ERROR_NO_SUCH_OBJECT) {
    return KeyringFault::no_default_keyring;
  }
  // No session bus, or a locked keyring.
  if (failure.domain == G_IO_ERROR || (failure.domain == SECRET_ERROR && failure.code == SECRET_ERROR_IS_LOCKED)) {
    return KeyringFault::unreachable;
  }
  return KeyringFault::refused;
}

std::string keyring_fault_text(KeyringFault fault, std::string_view message) {
  constexpr std::string_view unreachable = "Couldn't access platform secure storage: ";
  switch (fault) {
    case KeyringFault::no_service:
      return std::string(unreachable) +
             "no keyring service is running. Start the desktop's keyring (GNOME Keyring or KWallet), or "
             "KeePassXC with its Secret Service integration turned on, then try again.";
    case KeyringFault::no_default_keyring:
      return std::string(unreachable) +
             "no default keyring exists. Create one in the desktop's password manager (\"Passwords and Keys\", "
             "also called Seahorse), set it as the default, then try again.";
    case KeyringFault::unreachable: return std::string(unreachable) + std::string(message);
    case KeyringFault::refused: break;
  }
  return "Platform secure storage failure: " + std::string(message);
}

Result<std::optional<std::string>> LibsecretCredentialStore::read(const std::string& account_id) {
  GError* raw = nullptr;
  const auto target = target_of(account_id);
  ValuePtr value(secret_password_lookup_binary_sync(schema(), nullptr, &raw, "target", target.c_str(), nullptr));
  const ErrorPtr failure(raw);
  if (failure) return failure_text(failure.get());
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string token(bytes, length);
  if (!is_valid_utf8(token)) return error("Data is not UTF-8 encoded");
  return std::optional(std::move(token));
}

Status LibsecretCredentialStore::write(const std::string& account_id, const std::string& token) {
  const auto target = target_of(account_id);
  const auto label = "quorvel token for account " + account_id;
  ValuePtr value(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
  GError* raw = nullptr;
  secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw,
                                    "target", target.c_str(), nullptr);
  const ErrorPtr failure(raw);
  if (failure) return failure_text(failure.get());
  return done();
}

Status LibsecretCredentialStore::remove(const std::string& account_id) {
  const auto target = target_of(account_id);
  GError* raw = nullptr;
  // FALSE without an error means nothing matched: nothing to delete.
  secret_password_clear_sync(schema(), nullptr, &raw, "target", target.c_str(), nullptr);
  const ErrorPtr failure(raw);
  if (failure) return failure_text(failure.get());
  return done();
}
