#include "platform/linux/credential_store_libsecret.hpp"

#include <glib.h>

#include <algorithm>

#include "common/text.hpp"
#include "platform/linux/keyring_reach.hpp"

namespace {

// What libsecret gave the items this program stored with its schema, which older versions
// of it wrote too.
Attributes stored(const std::string& account_id) {
  auto attributes = wanted(account_id);
  attributes.emplace("xdg:schema", "fr.tramwik.quorvel");
  return attributes;
}

template <class T>
bool fails_with(const Result<T>& outcome, KeyringFault fault) {
  return !outcome && outcome.error() == keyring_error(fault).text;
}

// A deletion another program made first leaves the item gone, as asked.
bool still_there(SecretServiceCalls& calls, const std::string& account_id, const std::string& item) {
  const auto found = calls.search(wanted(account_id));
  if (!found) return true;
  return contains(found->unlocked, item) || contains(found->locked, item);
}

// The keyring's confirmation prompt, where it asks one (KeePassXC does), may keep the item; a
// keyring that answers without a prompt may keep it too, so a search says what it did.
Status delete_items(SecretServiceCalls& calls, const std::string& account_id, const ObjectPaths& items) {
  Status deleted = done();
  bool unprompted = false;
  for (const auto& item : items) {
    const auto ended = calls.delete_item(item);
    if (!ended && still_there(calls, account_id, item)) return ended.take_error();
    if (ended && ended->dismissed) deleted = keyring_error(KeyringFault::deletion_declined);
    if (ended && !ended->prompted) unprompted = true;
  }
  if (!deleted || !unprompted) return deleted;
  const auto left = calls.search(wanted(account_id));
  if (!left) return left.take_error();
  for (const auto& item : items) {
    if (contains(left->unlocked, item)) return keyring_error(KeyringFault::deletion_ignored);
  }
  return done();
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

// The collections that may hold the account's token out of the check's sight: those written
// into where no item showed the token and that read locked now, and those of items handed over
// empty that read locked. Empty when the token showed in every collection written into.
// KWallet closes a wallet on its idle timer, for the screen saver or from its tray: it then
// lists the wallet's items locked, or hands their secrets over empty. A KeePassXC database that
// locks lists none of its entries. A keyring may ask the user to confirm a new item and keep
// none: a write the keyring shows no trace of, where nothing locked, was turned away.
Result<ObjectPaths> out_of_sight(SecretServiceCalls& calls, const std::string& account_id, const std::string& token,
                                 const ObjectPaths& written_into) {
  const auto found = calls.search(wanted(account_id));
  if (!found) return found.take_error();
  ObjectPaths closed, showed;
  for (const auto& item : found->unlocked) {
    const auto secret = calls.secret(item);
    if (!secret) return secret.take_error();
    if (*secret == token) {
      showed.push_back(collection_of(item));
      continue;
    }
    if (!secret->empty()) return keyring_error(KeyringFault::write_declined);
    const auto locked = calls.is_locked(collection_of(item));
    if (!locked) return locked.take_error();
    if (!*locked) return keyring_error(KeyringFault::write_declined);
    if (!contains(closed, collection_of(item))) closed.push_back(collection_of(item));
  }
  for (const auto& collection : written_into) {
    if (contains(closed, collection) || contains(showed, collection)) continue;
    const auto locked = calls.is_locked(collection);
    if (!locked) return locked.take_error();
    if (*locked) closed.push_back(collection);
  }
  if (found->unlocked.empty() && closed.empty()) return keyring_error(KeyringFault::write_declined);
  return closed;
}

// An unlocked item of the account and its secret.
struct HeldSecret {
  std::string item;
  std::string secret;
};

// The secret of the account's item written last, where the keyring shows several unlocked that
// differ: a write goes only into what it may unlock, so an older item in a collection that was
// locked then (another KeePassXC database) may show beside it later. Where the keyring gives
// no time, or the same, the first listed.
Result<HeldSecret> latest_secret(SecretServiceCalls& calls, const ObjectPaths& items) {
  const auto secrets = calls.secrets(items);
  if (!secrets) return secrets.take_error();
  // KWallet now and then hands a secret over in a form that does not decode: a read that left
  // one out might miss the token written last.
  if (secrets->size() < items.size()) return keyring_error(KeyringFault::unreadable_secret);
  HeldSecret latest{items.front(), secrets->at(items.front())};
  const bool agree =
      std::all_of(secrets->begin(), secrets->end(), [&](const auto& held) { return held.second == latest.secret; });
  if (agree) return latest;
  std::optional<std::uint64_t> newest;
  for (const auto& item : items) {
    const auto when = calls.modified(item);
    if (!when) return when.take_error();
    if (!*when || (newest && **when <= *newest)) continue;
    newest = *when;
    latest = HeldSecret{item, secrets->at(item)};
  }
  return latest;
}

// A read unlocks what may hold the account's item, a prompt at a time; after a cancel the
// keyring is locked, not empty.
Result<std::optional<std::string>> read_token(KeyringAttempt& attempt, bool again = true) {
  if (!attempt.may_unlock) {
    if (auto searchable = make_searchable(attempt); !searchable) return searchable.take_error();
  }
  const auto found = reach(attempt, true);
  if (!found) return found.take_error();
  if (found->unlocked.empty()) {
    if (!found->locked.empty()) return left_locked(attempt, found->locked);
    return std::optional<std::string>();
  }
  const auto held = latest_secret(attempt.calls, found->unlocked);
  if (!held) return held.take_error();
  // KWallet hands the empty secret over for an item of a wallet it closed after the search
  // listed it unlocked (on its idle timer, for the screen saver, or from its tray).
  if (held->secret.empty()) {
    const auto closed = attempt.calls.is_locked(collection_of(held->item));
    if (!closed) return closed.take_error();
    if (*closed && again) return read_token(attempt, false);
    if (*closed) return keyring_error(KeyringFault::locked);
  }
  if (!is_valid_utf8(held->secret)) return error("Data is not UTF-8 encoded");
  return std::optional(held->secret);
}

// The account's items once the default collection, where a new one goes, was unlocked, as
// it must be before an item goes in.
Result<Matches> opened_default(KeyringAttempt& attempt, const std::string& collection, Matches found) {
  const auto locked = attempt.calls.is_locked(collection);
  if (!locked) return locked.take_error();
  if (!*locked || contains(attempt.opened, collection)) return found;
  if (auto opened = open_collection(attempt, collection); !opened) return opened.take_error();
  auto again = attempt.calls.search(wanted(attempt.account_id));
  if (!again) return again;
  return unlock_found(attempt, std::move(*again));
}

// Gives `token` to the account's unlocked `items`; without any, makes a new item of it in
// `collection`. The collections written into.
Result<ObjectPaths> put_token(KeyringAttempt& attempt, const ObjectPaths& items, const std::string& collection,
                              const std::string& token) {
  if (items.empty()) {
    const auto label = "quorvel token for account " + attempt.account_id;
    const auto ended = attempt.calls.create_item(collection, stored(attempt.account_id), label, token);
    if (!ended) return ended.take_error();
    if (ended->dismissed) return keyring_error(KeyringFault::write_declined);
    return ObjectPaths{collection};
  }
  ObjectPaths written_into;
  for (const auto& item : items) {
    if (auto set = attempt.calls.set_secret(item, token); !set) return set.take_error();
    if (!contains(written_into, collection_of(item))) written_into.push_back(collection_of(item));
  }
  return written_into;
}

// The account's unlocked items that hold something else than `token`.
Result<ObjectPaths> stale_items(SecretServiceCalls& calls, const ObjectPaths& items, const std::string& token) {
  ObjectPaths stale;
  for (const auto& item : items) {
    const auto secret = calls.secret(item);
    if (!secret) return secret.take_error();
    if (*secret != token) stale.push_back(item);
  }
  return stale;
}

// A collection that locked before the check saw the token may have locked before the write:
// KWallet answers a SetSecret into a wallet closed just before it as done, keeps the old
// secret and moves the item's Modified, and a wallet closed just after looks the same. Each
// is unlocked once more, a prompt each, and its items read back, written again where they
// hold something else. A cancel, or a collection that locks again, leaves the write unknown.
Status check_reopened(KeyringAttempt& attempt, const std::string& token, const std::string& collection,
                      const ObjectPaths& closed) {
  attempt.when_cancelled = KeyringFault::unchecked_write;
  for (const auto& shut : closed) {
    if (auto opened = open_collection(attempt, shut); !opened) return opened;
  }
  const auto found = attempt.calls.search(wanted(attempt.account_id));
  if (!found) return found.take_error();
  if (found->unlocked.empty() && !found->locked.empty()) return keyring_error(KeyringFault::unchecked_write);
  const auto stale = stale_items(attempt.calls, found->unlocked, token);
  if (!stale) return stale.take_error();
  ObjectPaths checked = closed;
  if (found->unlocked.empty() || !stale->empty()) {
    const auto written_into = put_token(attempt, *stale, collection, token);
    if (!written_into) return written_into.take_error();
    for (const auto& into : *written_into) {
      if (!contains(checked, into)) checked.push_back(into);
    }
  }
  const auto still_closed = out_of_sight(attempt.calls, attempt.account_id, token, checked);
  if (!still_closed) return still_closed.take_error();
  if (!still_closed->empty()) return keyring_error(KeyringFault::unchecked_write);
  return done();
}

// Every item of the account gets the token: one another program stored under the target
// stays, since deleting it would make KeePassXC ask the user on every write. Without one,
// the token goes into the default collection; no other collection is asked about. The write
// is done once the keyring shows the token in every item.
Status store_token(KeyringAttempt& attempt, const std::string& token) {
  const auto collection = default_collection(attempt.calls);
  if (!collection) return collection.take_error();
  if (auto searchable = make_searchable(attempt); !searchable) return searchable;
  auto found = attempt.calls.search(wanted(attempt.account_id));
  if (found) found = unlock_found(attempt, std::move(*found));
  if (found && found->unlocked.empty() && found->locked.empty()) {
    found = opened_default(attempt, *collection, std::move(*found));
  }
  if (!found) return found.take_error();
  if (!found->locked.empty()) return left_locked(attempt, found->locked);
  const auto written_into = put_token(attempt, found->unlocked, *collection, token);
  if (!written_into) return written_into.take_error();
  const auto closed = out_of_sight(attempt.calls, attempt.account_id, token, *written_into);
  if (!closed) return closed.take_error();
  if (closed->empty()) return done();
  return check_reopened(attempt, token, *collection, *closed);
}

// Deletes the account's items; a locked one is unlocked first when the call may unlock, else
// it stays and the keyring is locked.
Status remove_token(KeyringAttempt& attempt) {
  if (auto searchable = make_searchable(attempt); !searchable) return searchable;
  const auto found = reach(attempt, false);
  if (!found) return found.take_error();
  if (auto deleted = delete_items(attempt.calls, attempt.account_id, found->unlocked); !deleted) return deleted;
  if (!found->locked.empty()) return left_locked(attempt, found->locked);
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

template <class T>
Result<T> LibsecretCredentialStore::attempt(const std::string& account_id, bool may_unlock, KeyringFault when_cancelled,
                                            const std::function<Result<T>(KeyringAttempt&)>& body) {
  return with_session<T>([&](SecretServiceCalls& calls) {
    KeyringAttempt attempt{calls, account_id, may_unlock, when_cancelled, {}, {}, {}};
    Result<T> outcome = body(attempt);
    if (!attempt.refused.empty()) note_refused(attempt.refused);
    if (!outcome) note_turned_down(calls.prompted());
    return outcome;
  });
}

Result<std::optional<std::string>> LibsecretCredentialStore::read(const std::string& account_id) {
  return attempt<std::optional<std::string>>(account_id, true, KeyringFault::locked,
                                             [](KeyringAttempt& a) { return read_token(a); });
}

Result<std::optional<std::string>> LibsecretCredentialStore::look(const std::string& account_id) {
  return attempt<std::optional<std::string>>(account_id, false, KeyringFault::locked,
                                             [](KeyringAttempt& a) { return read_token(a); });
}

Status LibsecretCredentialStore::write(const std::string& account_id, const std::string& token) {
  return attempt<Done>(account_id, true, KeyringFault::prompt_dismissed,
                       [&](KeyringAttempt& a) { return store_token(a, token); });
}

Status LibsecretCredentialStore::remove(const std::string& account_id) {
  return attempt<Done>(account_id, true, KeyringFault::prompt_dismissed, remove_token);
}

Status LibsecretCredentialStore::remove_unlocked(const std::string& account_id) {
  return attempt<Done>(account_id, false, KeyringFault::locked, remove_token);
}

std::optional<Error> LibsecretCredentialStore::locked_answer(const Error& refusal) const {
  for (const KeyringFault kept :
       {KeyringFault::access_refused, KeyringFault::access_unasked, KeyringFault::nothing_open}) {
    if (refusal.text == keyring_error(kept).text) return refusal;
  }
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
  for (const auto& collection : refused) {
    const auto locked = calls.is_locked(collection);
    if (!locked || *locked) return false;
  }
  return true;
}

bool LibsecretCredentialStore::refusal_turned_down() {
  const std::lock_guard lock(guard_);
  return turned_down_;
}

void LibsecretCredentialStore::note_turned_down(bool prompted) {
  const std::lock_guard lock(guard_);
  turned_down_ = prompted;
}

void LibsecretCredentialStore::note_refused(std::vector<std::string> collections) {
  const std::lock_guard lock(guard_);
  refused_ = std::move(collections);
}
