#pragma once
// What kept the Secret Service from doing what the credential store asked, and the text the
// user reads for it.
#include <string>
#include <string_view>

#include "common/result.hpp"

typedef struct _GError GError;

// What kept the Secret Service from answering, as far as the user can act on it.
enum class KeyringFault {
  no_service,          // nothing on the session bus serves org.freedesktop.secrets
  no_default_keyring,  // the service has no default collection to store into
  missing_object,      // the item or collection a call named is not there (any more)
  locked,              // the keyring that holds the token is locked
  nothing_open,        // the service shows no collection at all, so none can say the token is absent
  prompt_dismissed,    // the service asked for a password and the user cancelled
  deletion_declined,   // the service asked to confirm a deletion and the user cancelled
  deletion_ignored,    // the service answered a deletion as done and kept the item
  write_declined,      // the service asked to confirm a write and the user cancelled
  unchecked_write,     // the keyring locked what was written into before the write could be checked
  access_refused,      // the service refused this program access to an item in an open keyring
  access_unasked,      // the service keeps an item in an open keyring until the user allows access
  unreadable_secret,   // the service handed a secret over in a form that does not decode
  session_refused,     // the service no longer honours the session the secrets travel in
  unusable_answer,     // a prompt ended with a result of another type than the call answers
  service_gone,        // the service left the bus before it answered
  timed_out,           // the bus gave up waiting for the service's answer
  unreachable,         // no session bus, another D-Bus failure
  refused,             // the service answered with an error of its own
};

KeyringFault keyring_fault(const GError& failure);
// As keyring_fault, for a call that stores into the default collection: a missing object
// there is that collection.
KeyringFault store_fault(const GError& failure);
// The text the user sees: a sentence saying what to do where there is one, else the
// storage prefix with the service's own `message`.
std::string keyring_fault_text(KeyringFault fault, std::string_view message);
// The same text as the error a store call answers.
Error keyring_error(KeyringFault fault, std::string_view message = "");
