// What the user reads when the Secret Service fails, from the error alone: no keyring needed.
#include "platform/linux/keyring_fault.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>

namespace {

// Deleter that frees each GError with g_error_free when its unique_ptr leaves scope at the end of
// a loop iteration.
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

TEST(KeyringFault, ComesFromTheErrorDomainAndCode) {
  // Several codes fold into one fault: three D-Bus codes for a missing service or one that failed
  // to start all give no_service, and a time-out from the bus or from GDBus both give timed_out.
  // Access denied stands for other D-Bus failures and gives unreachable, while a code from an
  // unrelated domain gives refused.
  const struct {
    const char* name;
    GQuark domain;
    int code;
    KeyringFault fault;
  } cases[] = {
      {"no service file", G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, KeyringFault::no_service},
      {"no owner", G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, KeyringFault::no_service},
      {"service failed to start", G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED, KeyringFault::no_service},
      {"object gone", G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, KeyringFault::missing_object},
      {"unknown object", G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, KeyringFault::missing_object},
      {"no such object", SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT, KeyringFault::missing_object},
      {"other D-Bus failure", G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, KeyringFault::unreachable},
      {"recipient left the bus", G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, KeyringFault::service_gone},
      {"the bus's time-out", G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT, KeyringFault::timed_out},
      {"GDBus's time-out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, KeyringFault::timed_out},
      {"no session bus", G_IO_ERROR, G_IO_ERROR_NOT_FOUND, KeyringFault::unreachable},
      {"locked", SECRET_ERROR, SECRET_ERROR_IS_LOCKED, KeyringFault::locked},
      {"protocol", SECRET_ERROR, SECRET_ERROR_PROTOCOL, KeyringFault::refused},
      // The message is never looked at: a familiar text under another code classifies by the code.
      {"text alone", G_FILE_ERROR, G_FILE_ERROR_FAILED, KeyringFault::refused},
  };
  for (const auto& c : cases) {
    // Every error carries the same message whatever its domain and code, so rows expecting
    // different faults pass only if the domain and code decide the result.
    const std::unique_ptr<GError, ErrorFree> failure(g_error_new_literal(
        c.domain, c.code, "The name org.freedesktop.secrets was not provided by any .service files"));
    EXPECT_EQ(keyring_fault(*failure), c.fault) << c.name;
  }
}

// Storing goes into the default collection: a missing object there is that collection. Any
// other call that names a missing object (an item another program deleted) says so plainly.
TEST(KeyringFault, AMissingObjectIsTheDefaultKeyringOnlyWhenStoring) {
  const struct {
    // The missing-object codes become no_default_keyring, while locked and no_service come through
    // exactly as keyring_fault gives them.
    GQuark domain;
    int code;
    KeyringFault when_storing;
  } cases[] = {
      {G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, KeyringFault::no_default_keyring},
      {G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, KeyringFault::no_default_keyring},
      {SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT, KeyringFault::no_default_keyring},
      {SECRET_ERROR, SECRET_ERROR_IS_LOCKED, KeyringFault::locked},
      {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, KeyringFault::no_service},
  };
  for (const auto& c : cases) {
    // The message is irrelevant to the result, so a short text is enough.
    const std::unique_ptr<GError, ErrorFree> failure(g_error_new_literal(c.domain, c.code, "gone"));
    // The rows have no names, so a failure is reported by its code.
    EXPECT_EQ(store_fault(*failure), c.when_storing) << c.code;
  }
}

TEST(KeyringFault, SaysWhatToDoAndKeepsTheStoragePrefix) {
  // This technical text is appended word for word only for unreachable, missing_object and
  // refused; every other fault replaces it with an explanation and a step to take.
  const std::string technical = "Object does not exist at path /org/freedesktop/secrets/collection/login";
  const struct {
    KeyringFault fault;
    std::string text;
  } cases[] = {
      {KeyringFault::no_service,
       "Couldn't access platform secure storage: no keyring service is running. Start the desktop's keyring "
       "(GNOME Keyring or KWallet), or KeePassXC with its Secret Service integration turned on, then try again."},
      {KeyringFault::no_default_keyring,
       "Couldn't access platform secure storage: no default keyring exists. Create one in the desktop's password "
       "manager (\"Passwords and Keys\", also called Seahorse), set it as the default, then try again."},
      {KeyringFault::locked,
       "Couldn't access platform secure storage: the keyring is locked. Unlock it with its password, then try "
       "again."},
      {KeyringFault::prompt_dismissed,
       "Couldn't access platform secure storage: the keyring's password prompt was cancelled. Try again to be asked "
       "once more."},
      {KeyringFault::deletion_declined,
       "Couldn't access platform secure storage: the keyring kept the token because its prompt was cancelled. Try "
       "again to be asked once more."},
      {KeyringFault::write_declined,
       "Couldn't access platform secure storage: the keyring did not store the token because its prompt was "
       "cancelled. Try again to be asked once more."},
      {KeyringFault::unchecked_write,
       "Couldn't access platform secure storage: the keyring locked before this program could check that it "
       "stored the token. Try again."},
      {KeyringFault::access_refused,
       "Couldn't access platform secure storage: the keyring refused this program access to the token. Allow the "
       "access when the keyring asks, then try again."},
      {KeyringFault::unreadable_secret,
       "Couldn't access platform secure storage: the keyring handed the token over in a form that could not be "
       "read. Try again."},
      {KeyringFault::session_refused,
       "Couldn't access platform secure storage: the keyring refused the secure session this program reached it "
       "through. Try again."},
      {KeyringFault::unusable_answer,
       "Couldn't access platform secure storage: the keyring's prompt ended with an answer that could not be read. "
       "Try again."},
      {KeyringFault::service_gone,
       "Couldn't access platform secure storage: the keyring service stopped before it answered. Try again."},
      {KeyringFault::timed_out,
       "Couldn't access platform secure storage: the keyring service did not answer in time. Try again."},
      {KeyringFault::unreachable, "Couldn't access platform secure storage: " + technical},
      {KeyringFault::missing_object, "Platform secure storage failure: " + technical},
      {KeyringFault::refused, "Platform secure storage failure: " + technical},
  };
  // Every text starts with a prefix naming platform secure storage: most faults use "Couldn't
  // access platform secure storage:", while missing_object and refused use "Platform secure
  // storage failure:".
  for (const auto& c : cases) EXPECT_EQ(keyring_fault_text(c.fault, technical), c.text);
}

}  // namespace
