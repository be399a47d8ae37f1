#pragma once
// The Secret Service's D-Bus calls, made with GDBus; libsecret only opens the session the
// secrets travel in and encrypts and decrypts them. libsecret's own calls fold away what the
// store must tell apart (a dismissed prompt, a secret that does not decode), end a search at
// the bus's 25-second default while KeePassXC shows its unlock dialog for it, and never
// complete a call whose prompt ends with a result of another type than they expect.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

typedef struct _SecretService SecretService;
typedef struct _GVariant GVariant;
typedef struct _GMainContext GMainContext;
typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;

using ObjectPaths = std::vector<std::string>;
using Attributes = std::map<std::string, std::string>;

// The service as opened: libsecret's object, which holds the session, and the process that
// answered.
struct SecretServiceLink {
  std::shared_ptr<SecretService> service;
  std::string owner;
};

Result<SecretServiceLink> open_secret_service();
// The process that owns the service's bus name now; empty when none does or the bus does
// not say.
std::string name_owner(const SecretServiceLink& link);

// How a prompt ended, with what the service completed it with; a call that needed no prompt
// ends as confirmed with its own answer, `prompted` false.
struct PromptEnd {
  bool dismissed = false;
  std::shared_ptr<GVariant> result;
  bool prompted = false;
};

// `lists_items` is read only for a locked collection: an open one lists what it holds.
struct CollectionState {
  std::string path;
  bool locked = true;
  bool lists_items = false;
};

struct Matches {
  ObjectPaths unlocked;
  ObjectPaths locked;
};

// Calls to the service on a main context of the calling thread's own, one at a time. A call
// that may show a dialog waits as long as the user takes; every wait ends as soon as the
// process that answered when the service was opened leaves the bus, and from then on every
// call fails at once.
class SecretServiceCalls {
 public:
  explicit SecretServiceCalls(SecretServiceLink link);
  ~SecretServiceCalls();
  SecretServiceCalls(const SecretServiceCalls&) = delete;
  SecretServiceCalls& operator=(const SecretServiceCalls&) = delete;

  Result<std::vector<CollectionState>> collections();
  Result<bool> is_locked(const std::string& collection);
  // May wait on a dialog: while none of its databases is unlocked, KeePassXC asks to unlock
  // one before it searches.
  Result<Matches> search(const Attributes& attributes);
  // `result` lists the objects unlocked when the service says.
  Result<PromptEnd> unlock(const ObjectPaths& objects);
  Result<std::string> secret(const std::string& item);
  // The secrets of `items` in one call, each item's as it was handed over and decoded; an
  // item whose secret was not handed over or does not decode is left out.
  Result<std::map<std::string, std::string>> secrets(const ObjectPaths& items);
  // When the item was last written, in seconds; none where the keyring does not say.
  Result<std::optional<std::uint64_t>> modified(const std::string& item);
  Status set_secret(const std::string& item, const std::string& secret);
  Result<PromptEnd> create_item(const std::string& collection, const Attributes& attributes, const std::string& label,
                                const std::string& secret);
  Result<PromptEnd> delete_item(const std::string& item);
  // "/" when the service has no default collection.
  Result<std::string> default_collection();
  Result<PromptEnd> create_default_collection();
  // Whether a call so far showed the user a prompt.
  bool prompted() const { return prompted_; }

  struct Watch;

 private:
  using VariantPtr = std::shared_ptr<GVariant>;
  Result<VariantPtr> call(const std::string& path, const char* interface, const char* method, GVariant* arguments,
                          const char* reply_type, bool may_show_dialog = false);
  // Shows the prompt at `path` ("/": none) and waits until it completes.
  Result<PromptEnd> prompt(const std::string& path, VariantPtr immediate);
  GVariant* encoded(const std::string& secret) const;
  template <class Done>
  void wait_until(const Done& done);

  SecretServiceLink link_;
  GDBusConnection* bus_;
  GMainContext* context_;
  GCancellable* cancellable_;
  std::shared_ptr<Watch> watch_;
  unsigned watch_id_;
  bool prompted_ = false;
};
