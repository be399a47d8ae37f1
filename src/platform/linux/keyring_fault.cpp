#include "platform/linux/keyring_fault.hpp"

#include <libsecret/secret.h>

KeyringFault keyring_fault(const GError& failure) {
  if (failure.domain == G_DBUS_ERROR) {
    switch (failure.code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED: return KeyringFault::no_service;
      // gnome-keyring: "Object does not exist at path …".
      case G_DBUS_ERROR_UNKNOWN_METHOD:
      case G_DBUS_ERROR_UNKNOWN_OBJECT: return KeyringFault::missing_object;
      // The bus's answer for a call whose recipient left it: "Message recipient disconnected
      // from message bus without replying".
      case G_DBUS_ERROR_NO_REPLY: return KeyringFault::service_gone;
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT: return KeyringFault::timed_out;
      default: return KeyringFault::unreachable;
    }
  }
  if (failure.domain == SECRET_ERROR && failure.code == SECRET_ERROR_NO_SUCH_OBJECT) {
    return KeyringFault::missing_object;
  }
  if (failure.domain == SECRET_ERROR && failure.code == SECRET_ERROR_IS_LOCKED) return KeyringFault::locked;
  // GDBus's own limit on a call's answer: "Timeout was reached".
  if (failure.domain == G_IO_ERROR && failure.code == G_IO_ERROR_TIMED_OUT) return KeyringFault::timed_out;
  // No session bus.
  if (failure.domain == G_IO_ERROR) return KeyringFault::unreachable;
  return KeyringFault::refused;
}

KeyringFault store_fault(const GError& failure) {
  const KeyringFault fault = keyring_fault(failure);
  return fault == KeyringFault::missing_object ? KeyringFault::no_default_keyring : fault;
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
    case KeyringFault::locked:
      return std::string(unreachable) + "the keyring is locked. Unlock it with its password, then try again.";
    case KeyringFault::nothing_open:
      return std::string(unreachable) +
             "the keyring service has no keyring or database open. Open the one that holds the token, or create "
             "one, then try again.";
    case KeyringFault::prompt_dismissed:
      return std::string(unreachable) + "the keyring's password prompt was cancelled. Try again to be asked once more.";
    case KeyringFault::deletion_declined:
      return std::string(unreachable) +
             "the keyring kept the token because its prompt was cancelled. Try again to be asked once more.";
    case KeyringFault::deletion_ignored:
      return std::string(unreachable) + "the keyring kept the token, though it answered that it deleted it. Try again.";
    case KeyringFault::write_declined:
      return std::string(unreachable) +
             "the keyring did not store the token because its prompt was cancelled. Try again to be asked once more.";
    case KeyringFault::unchecked_write:
      return std::string(unreachable) +
             "the keyring locked before this program could check that it stored the token. Try again.";
    case KeyringFault::access_refused:
      return std::string(unreachable) +
             "the keyring refused this program access to the token. Allow the access when the keyring asks, then "
             "try again.";
    case KeyringFault::access_unasked:
      return std::string(unreachable) +
             "the keyring has not yet allowed this program access to the token. Allow the access when the keyring "
             "asks, then try again.";
    case KeyringFault::unreadable_secret:
      return std::string(unreachable) +
             "the keyring handed the token over in a form that could not be read. Try again.";
    case KeyringFault::session_refused:
      return std::string(unreachable) +
             "the keyring refused the secure session this program reached it through. Try again.";
    case KeyringFault::unusable_answer:
      return std::string(unreachable) + "the keyring's prompt ended with an answer that could not be read. Try again.";
    case KeyringFault::service_gone:
      return std::string(unreachable) + "the keyring service stopped before it answered. Try again.";
    case KeyringFault::timed_out:
      return std::string(unreachable) + "the keyring service did not answer in time. Try again.";
    case KeyringFault::unreachable: return std::string(unreachable) + std::string(message);
    case KeyringFault::missing_object:
    case KeyringFault::refused: break;
  }
  return "Platform secure storage failure: " + std::string(message);
}

Error keyring_error(KeyringFault fault, std::string_view message) { return error(keyring_fault_text(fault, message)); }
