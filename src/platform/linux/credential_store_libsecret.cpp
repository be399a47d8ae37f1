#include "platform/linux/credential_store_libsecret.hpp"

#include <glib.h>

#include <algorithm>

#include "common/text.hpp"

namespace {

std::string target_of(const std::string& account_id) { return account_id + ".quorvel"; }

// Items are matched on the target attribute alone, so an item another program stored under
// the same target name is that account's token too.
Attributes wanted(const std::string& account_id) { return {{"target", target_of(account_id)}}; }

// What libsecret gave the items this program stored with its schema, which older versions
// of it wrote too.
Attributes stored(const std::string& account_id) {
  return {{"target", target_of(account_id)}, {"xdg:schema", "fr.tramwik.quorvel"}};
}

template <class T>
bool fails_with(const Result<T>& outcome, KeyringFault fault) {
  return !outcome && outcome.error() == keyring_error(fault).text;
}

// An item's object path is its collection's and one more part.
std::string collection_of(std::string_view item) {
  const auto cut = item.rfind('/');
  return cut == std::string_view::npos ? std::string() : std::string(item.substr(0, cut));
}

bool contains(const ObjectPaths& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// The collections that hold `items`.
ObjectPaths collections_of(const ObjectPaths& items) {
  ObjectPaths collections;
  for (const auto& item : items) {
    std::string collection = collection_of(item);
    if (!collection.empty() && !contains(collections, collection)) collections.push_back(std::move(collection));
  }
  return collections;
}

// KeePassXC lists none of a locked database's entries: its collection's Items are empty and
// a search finds nothing there, so such a collection must be unlocked before a search can
// say an account has no item. gnome-keyring and KWallet list a locked collection's items,
// as locked.
Result<ObjectPaths> hidden_while_locked(SecretServiceCalls& calls) {
  const auto states = calls.collections();
  if (!states) return states.take_error();
  ObjectPaths hidden;
  for (const auto& state : *states)
    if (state.locked && !state.lists_items) hidden.push_back(state.path);
  return hidden;
}

// Those of `collections` that are locked.
Result<ObjectPaths> locked_among(SecretServiceCalls& calls, const ObjectPaths& collections) {
  ObjectPaths locked;
  for (const auto& collection : collections) {
    const auto is_locked = calls.is_locked(collection);
    if (!is_locked) return is_locked.take_error();
    if (*is_locked) locked.push_back(collection);
  }
  return locked;
}

// A deletion another program made first leaves the item gone, as asked.
bool still_there(SecretServiceCalls& calls, const std::string& account_id, const std::string& item) {
  const auto found = calls.search(wanted(account_id));
  if (!found) return true;
  return contains(found->unlocked, item) || contains(found->locked, item);
}

// The keyring's confirmation prompt, where it asks one (KeePassXC does), may keep the item.
Status delete_items(SecretServiceCalls& calls, const std::string& account_id, const ObjectPaths& items) {
  Status deleted = done();
  for (const auto& item : items) {
    const auto ended = calls.delete_item(item);
    if (!ended && still_there(calls, account_id, item)) return ended.take_error();
    if (ended && ended->dismissed) deleted = keyring_error(KeyringFault::deletion_declined);
  }
  return deleted;
}

// The default collection, made first where there is none: the service asks the user for
// the new keyring's password, or KWallet shows its first-use wizard.
Result<std::string> default_collection(SecretServiceCalls& calls) {
  const auto path = calls.default_collection();
  if (!path || *path != "/") return path;
  const auto ended = calls.create_default_collection();
  if (!ended) return ended.take_error();
  if (ended->dismissed) return keyring_error(KeyringFault::prompt_dismissed);
  const auto made = calls.default_collection();
  if (!made || *made != "/") return made;
  // A prompt confirmed in the Secret Service API's own form (an object path) that left no
  // default collection made none; one in another form says nothing that can be read.
  const bool plain_answer = ended->result && g_variant_is_of_type(ended->result.get(), G_VARIANT_TYPE_OBJECT_PATH);
  return keyring_error(plain_answer ? KeyringFault::prompt_dismissed : KeyringFault::unusable_answer);
}

// What to unlock for `items` found locked: the locked collections that hold them, which one
// password opens whole (KWallet can loop on its dialog when asked to unlock an item of a
// closed wallet), and the items locked inside an open collection, where KeePassXC asks the
// user whether this program may read an entry another program stored.
Result<ObjectPaths> unlock_targets(SecretServiceCalls& calls, const ObjectPaths& items) {
  auto targets = locked_among(calls, collections_of(items));
  if (!targets) return targets;
  const ObjectPaths collections = *targets;
  for (const auto& item : items)
    if (!contains(collections, collection_of(item))) targets->push_back(item);
  return targets;
}

// The account's items once `locked`, found before, were unlocked with one prompt. What the
// prompt ended with is not looked at: KWallet and KeePassXC complete some prompts with
// results of other types than the Secret Service API names; a search says what it left.
Result<Matches> unlocked_again(SecretServiceCalls& calls, const std::string& account_id, const ObjectPaths& locked) {
  const auto targets = unlock_targets(calls, locked);
  if (!targets) return targets.take_error();
  if (auto ended = calls.unlock(*targets); !ended) return ended.take_error();
  return calls.search(wanted(account_id));
}

// The account's items; the locked ones unlocked first when `unlock`.
Result<Matches> matches(SecretServiceCalls& calls, const std::string& account_id, bool unlock) {
  auto found = calls.search(wanted(account_id));
  if (!found || !unlock || found->locked.empty()) return found;
  return unlocked_again(calls, account_id, found->locked);
}

// Whether the keyring holds `token` in every item of the account it shows unlocked, so that
// any a later read finds gives it. A keyring may ask the user to confirm a new item.
Status holds(SecretServiceCalls& calls, const std::string& account_id, const std::string& token) {
  const auto found = calls.search(wanted(account_id));
  if (!found) return found.take_error();
  if (found->unlocked.empty()) return keyring_error(KeyringFault::write_declined);
  for (const auto& item : found->unlocked) {
    const auto secret = calls.secret(item);
    if (!secret) return secret.take_error();
    if (*secret != token) return keyring_error(KeyringFault::write_declined);
  }
  return done();
}

}  // namespace

Result<SecretServiceLink> LibsecretCredentialStore::link(bool renew) {
  SecretServiceLink held;
  {
    const std::lock_guard lock(guard_);
    held = link_;
  }
  if (!renew && held.service && name_owner(held) == held.owner) return held;
  auto opened = open_secret_service();
  if (!opened) return opened;
  const std::lock_guard lock(guard_);
  link_ = *opened;
  return opened;
}

// KWallet now and then opens a session in which the secrets it hands back do not decode,
// and later refuses it ("Can't find session …"): only a new session helps.
template <class T>
Result<T> LibsecretCredentialStore::with_session(const std::function<Result<T>(SecretServiceCalls&)>& call) {
  const auto attempt = [&](bool renew) -> Result<T> {
    const auto opened = link(renew);
    if (!opened) return opened.take_error();
    SecretServiceCalls calls(*opened);
    return call(calls);
  };
  Result<T> first = attempt(false);
  if (!fails_with(first, KeyringFault::unreadable_secret) && !fails_with(first, KeyringFault::session_refused)) {
    return first;
  }
  return attempt(true);
}

Result<std::optional<std::string>> LibsecretCredentialStore::read(const std::string& account_id) {
  return with_session<std::optional<std::string>>(
      [&](SecretServiceCalls& calls) { return read_token(calls, account_id, true); });
}

Result<std::optional<std::string>> LibsecretCredentialStore::look(const std::string& account_id) {
  return with_session<std::optional<std::string>>(
      [&](SecretServiceCalls& calls) { return read_token(calls, account_id, false); });
}

Status LibsecretCredentialStore::write(const std::string& account_id, const std::string& token) {
  return with_session<Done>([&](SecretServiceCalls& calls) { return store_token(calls, account_id, token); });
}

Status LibsecretCredentialStore::remove(const std::string& account_id) {
  return with_session<Done>([&](SecretServiceCalls& calls) { return remove_token(calls, account_id, true); });
}

Status LibsecretCredentialStore::remove_unlocked(const std::string& account_id) {
  return with_session<Done>([&](SecretServiceCalls& calls) { return remove_token(calls, account_id, false); });
}

// A read that unlocks asks once; after a cancel the keyring is locked, not empty.
Result<std::optional<std::string>> LibsecretCredentialStore::read_token(SecretServiceCalls& calls,
                                                                        const std::string& account_id,
                                                                        bool may_unlock) {
  if (auto opened = open_hidden(calls, may_unlock, KeyringFault::locked); !opened) return opened.take_error();
  auto found = calls.search(wanted(account_id));
  if (found && may_unlock && found->unlocked.empty() && !found->locked.empty()) {
    found = unlocked_again(calls, account_id, found->locked);
  }
  if (!found) return found.take_error();
  if (found->unlocked.empty()) {
    if (!found->locked.empty()) return refusal(calls, found->locked, KeyringFault::locked);
    return std::optional<std::string>();
  }
  const auto secret = calls.secret(found->unlocked.front());
  if (!secret) return secret.take_error();
  if (!is_valid_utf8(*secret)) return error("Data is not UTF-8 encoded");
  return std::optional(*secret);
}

// Every item of the account gets the token: one another program stored under the target
// stays, since deleting it would make KeePassXC ask the user on every write.
Status LibsecretCredentialStore::store_token(SecretServiceCalls& calls, const std::string& account_id,
                                             const std::string& token) {
  const auto collection = default_collection(calls);
  if (!collection) return collection.take_error();
  if (auto opened = open_hidden(calls, true, KeyringFault::prompt_dismissed); !opened) return opened;
  const auto found = matches(calls, account_id, true);
  if (!found) return found.take_error();
  if (!found->locked.empty()) return refusal(calls, found->locked, KeyringFault::prompt_dismissed);
  if (found->unlocked.empty()) {
    if (auto created = create_token(calls, *collection, account_id, token); !created) return created;
  }
  for (const auto& item : found->unlocked) {
    if (auto set = calls.set_secret(item, token); !set) return set;
  }
  return holds(calls, account_id, token);
}

Status LibsecretCredentialStore::create_token(SecretServiceCalls& calls, const std::string& collection,
                                              const std::string& account_id, const std::string& token) {
  // An item goes into a locked collection only once it is unlocked.
  const auto locked = locked_among(calls, {collection});
  if (!locked) return locked.take_error();
  if (!locked->empty()) {
    if (auto opened = unlock_collections(calls, *locked, KeyringFault::prompt_dismissed); !opened) return opened;
  }
  const auto label = "quorvel token for account " + account_id;
  const auto ended = calls.create_item(collection, stored(account_id), label, token);
  if (!ended) return ended.take_error();
  if (ended->dismissed) return keyring_error(KeyringFault::write_declined);
  return done();
}

Status LibsecretCredentialStore::remove_token(SecretServiceCalls& calls, const std::string& account_id,
                                              bool may_unlock) {
  const KeyringFault when_locked = may_unlock ? KeyringFault::prompt_dismissed : KeyringFault::locked;
  if (auto opened = open_hidden(calls, may_unlock, when_locked); !opened) return opened;
  const auto found = matches(calls, account_id, may_unlock);
  if (!found) return found.take_error();
  if (auto deleted = delete_items(calls, account_id, found->unlocked); !deleted) return deleted;
  if (!found->locked.empty()) return refusal(calls, found->locked, when_locked);
  return done();
}

Status LibsecretCredentialStore::open_hidden(SecretServiceCalls& calls, bool may_unlock, KeyringFault when_locked) {
  const auto hidden = hidden_while_locked(calls);
  if (!hidden) return hidden.take_error();
  if (hidden->empty()) return done();
  if (may_unlock) return unlock_collections(calls, *hidden, when_locked);
  note_refused(*hidden);
  return keyring_error(KeyringFault::locked);
}

Status LibsecretCredentialStore::unlock_collections(SecretServiceCalls& calls, const ObjectPaths& collections,
                                                    KeyringFault when_locked) {
  if (auto ended = calls.unlock(collections); !ended) return ended.take_error();
  const auto locked = locked_among(calls, collections);
  if (!locked) return locked.take_error();
  if (locked->empty()) return done();
  note_refused(*locked);
  return keyring_error(when_locked);
}

// An item left locked in a locked collection: the user cancelled the password prompt (or
// denied KWallet, which answers a denial as a cancel). One locked inside an open collection:
// KeePassXC refused this program access to an entry another program stored.
Error LibsecretCredentialStore::refusal(SecretServiceCalls& calls, const ObjectPaths& items, KeyringFault when_locked) {
  const auto locked = locked_among(calls, collections_of(items));
  if (!locked) return locked.take_error();
  if (locked->empty()) return keyring_error(KeyringFault::access_refused);
  note_refused(*locked);
  return keyring_error(when_locked);
}

std::optional<Error> LibsecretCredentialStore::locked_answer(const Error& refusal) const {
  if (refusal.text == keyring_error(KeyringFault::access_refused).text) return refusal;
  const Error locked = keyring_error(KeyringFault::locked);
  if (refusal.text != locked.text && refusal.text != keyring_error(KeyringFault::prompt_dismissed).text) {
    return std::nullopt;
  }
  return locked;
}

bool LibsecretCredentialStore::unlocked_since_refusal() {
  std::vector<std::string> refused;
  {
    const std::lock_guard lock(guard_);
    refused = refused_;
  }
  const auto opened = link(false);
  if (!opened) return false;
  SecretServiceCalls calls(*opened);
  const auto locked = locked_among(calls, refused);
  return locked && locked->empty();
}

void LibsecretCredentialStore::note_refused(std::vector<std::string> collections) {
  const std::lock_guard lock(guard_);
  refused_ = std::move(collections);
}
