#include "platform/linux/keyring_reach.hpp"

#include <algorithm>
#include <map>

namespace {

// What the keyring shows of its collections.
struct KeyringView {
  // The locked collections that list none of their items, the default first. KeePassXC lists
  // none of a locked database's entries, and a search finds none there, so the account's item
  // may be in one; gnome-keyring and KWallet list a locked collection's items, and an empty
  // one of theirs looks the same.
  ObjectPaths hiding;
  // Whether a collection is unlocked or lists its items while locked. Where none is, the
  // keyring may be KeePassXC with every database locked, which a search asks to unlock.
  bool searchable = false;
  // KeePassXC with none of its databases open lists no collection at all: nothing it shows
  // can say that the token is not there.
  bool empty = false;
};

Result<KeyringView> view_of(SecretServiceCalls& calls) {
  const auto states = calls.collections();
  if (!states) return states.take_error();
  KeyringView view;
  view.empty = states->empty();
  for (const auto& state : *states) {
    if (!state.locked || state.lists_items) view.searchable = true;
    if (state.locked && !state.lists_items) view.hiding.push_back(state.path);
  }
  if (view.hiding.empty()) view.searchable = true;
  if (view.hiding.size() < 2) return view;
  const auto fallback = calls.default_collection();
  if (!fallback) return fallback.take_error();
  const auto first = std::find(view.hiding.begin(), view.hiding.end(), *fallback);
  if (first != view.hiding.end()) std::rotate(view.hiding.begin(), first, first + 1);
  return view;
}

Result<Matches> search(KeyringAttempt& attempt) { return attempt.calls.search(wanted(attempt.account_id)); }

// Whether each collection that holds one of `items` is locked.
Result<std::map<std::string, bool>> locks_of(SecretServiceCalls& calls, const ObjectPaths& items) {
  std::map<std::string, bool> locked;
  for (const auto& item : items) {
    const std::string collection = collection_of(item);
    if (locked.contains(collection)) continue;
    const auto shut = calls.is_locked(collection);
    if (!shut) return shut.take_error();
    locked.emplace(collection, *shut);
  }
  return locked;
}

// Asks for this program's access to the `locked` items that sit in open collections not yet
// asked about, all in one Unlock: KeePassXC shows one dialog that lists every entry it names,
// across its databases. What the prompt ended with is not looked at: KWallet and KeePassXC
// complete some prompts with results of other types than the Secret Service API names.
Status ask_access(KeyringAttempt& attempt, const ObjectPaths& locked, const std::map<std::string, bool>& shut) {
  ObjectPaths items;
  for (const auto& item : locked) {
    const std::string collection = collection_of(item);
    if (!shut.at(collection) && !contains(attempt.allowed, collection)) items.push_back(item);
  }
  for (const auto& item : items) {
    if (!contains(attempt.allowed, collection_of(item))) attempt.allowed.push_back(collection_of(item));
  }
  if (auto ended = attempt.calls.unlock(items); !ended) return ended.take_error();
  return done();
}

// The next prompt the account's `locked` items need, when one is left to ask: the locked
// collection that holds some, which one password opens whole (KWallet can loop on its dialog
// when asked to unlock an item of a closed wallet), or the items locked inside open
// collections, where KeePassXC asks the user whether this program may read them. With
// `access_only`, only the latter, which need no password. True when it asked.
Result<bool> unlock_next(KeyringAttempt& attempt, const ObjectPaths& locked, bool access_only) {
  const auto shut = locks_of(attempt.calls, locked);
  if (!shut) return shut.take_error();
  for (const auto& item : locked) {
    const std::string collection = collection_of(item);
    if (shut->at(collection) && !access_only && !contains(attempt.opened, collection)) {
      if (auto opened = open_collection(attempt, collection); !opened) return opened.take_error();
      return true;
    }
    if (!shut->at(collection) && !contains(attempt.allowed, collection)) {
      if (auto asked = ask_access(attempt, locked, *shut); !asked) return asked.take_error();
      return true;
    }
  }
  return false;
}

// KeePassXC asks a new process for access to each database's items. A read that found an item
// goes on to ask for access to the account's items in the open databases not yet asked
// about, so that it compares all it may see and gives the one written last.
Result<Matches> unlock_until(KeyringAttempt& attempt, Matches found, bool first) {
  for (;;) {
    const auto asked = unlock_next(attempt, found.locked, first && !found.unlocked.empty());
    if (!asked) return asked.take_error();
    if (!*asked) return found;
    auto again = search(attempt);
    if (!again) return again;
    found = std::move(*again);
  }
}

// A search that found nothing while no collection was searchable may have brought KeePassXC's
// dialog, and the user cancelled it: no second dialog follows.
Result<Matches> open_hiding(KeyringAttempt& attempt, Matches found, bool first) {
  const auto view = view_of(attempt.calls);
  if (!view) return view.take_error();
  if (view->empty) return keyring_error(KeyringFault::nothing_open);
  if (view->hiding.empty()) return found;
  if (!attempt.may_unlock || !view->searchable) {
    attempt.refused = view->hiding;
    return keyring_error(KeyringFault::locked);
  }
  for (const auto& collection : view->hiding) {
    if (contains(attempt.opened, collection)) continue;
    if (auto opened = open_collection(attempt, collection); !opened) return opened.take_error();
    auto again = search(attempt);
    if (!again) return again;
    if (!again->unlocked.empty() || !again->locked.empty()) return unlock_until(attempt, std::move(*again), first);
  }
  return found;
}

}  // namespace

// Items are matched on the target attribute alone, so an item another program stored under
// the same target name is that account's token too.
Attributes wanted(const std::string& account_id) { return {{"target", account_id + ".quorvel"}}; }

bool contains(const ObjectPaths& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

std::string collection_of(std::string_view item) {
  const auto cut = item.rfind('/');
  return cut == std::string_view::npos ? std::string() : std::string(item.substr(0, cut));
}

Status make_searchable(KeyringAttempt& attempt) {
  const auto view = view_of(attempt.calls);
  if (!view) return view.take_error();
  // KeePassXC shows its unlock dialog for a search while it has no database open.
  if (view->empty && !attempt.may_unlock) return keyring_error(KeyringFault::nothing_open);
  if (view->searchable) return done();
  if (!attempt.may_unlock) {
    attempt.refused = view->hiding;
    return keyring_error(KeyringFault::locked);
  }
  return open_collection(attempt, view->hiding.front());
}

Result<Matches> reach(KeyringAttempt& attempt, bool first) {
  auto found = search(attempt);
  if (!found || (first && !found->unlocked.empty())) return found;
  if (found->unlocked.empty() && found->locked.empty()) return open_hiding(attempt, std::move(*found), first);
  if (!attempt.may_unlock) return found;
  return unlock_until(attempt, std::move(*found), first);
}

Result<Matches> unlock_found(KeyringAttempt& attempt, Matches found) {
  return unlock_until(attempt, std::move(found), false);
}

// A locked collection holds them: the user cancelled its password prompt (KWallet answers a
// denial as a cancel), or the call asked nothing. Locked inside an open collection: KeePassXC
// keeps them until the user allows this program access, refused when it asked.
Error left_locked(KeyringAttempt& attempt, const ObjectPaths& locked) {
  ObjectPaths shut;
  for (const auto& item : locked) {
    const std::string collection = collection_of(item);
    const auto is_shut = attempt.calls.is_locked(collection);
    if (!is_shut) return is_shut.take_error();
    if (*is_shut && !contains(shut, collection)) shut.push_back(collection);
  }
  if (shut.empty()) {
    return keyring_error(attempt.may_unlock ? KeyringFault::access_refused : KeyringFault::access_unasked);
  }
  attempt.refused = shut;
  return keyring_error(attempt.when_cancelled);
}

Status open_collection(KeyringAttempt& attempt, const std::string& collection) {
  attempt.opened.push_back(collection);
  if (auto ended = attempt.calls.unlock({collection}); !ended) return ended.take_error();
  const auto locked = attempt.calls.is_locked(collection);
  if (!locked) return locked.take_error();
  if (!*locked) return done();
  attempt.refused = {collection};
  return keyring_error(attempt.when_cancelled);
}
