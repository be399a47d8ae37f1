#pragma once
// Finding an account's items in the Secret Service, and unlocking only what may hold them:
// every unlock names one locked collection, or items inside open collections, each at most
// once a call, so every dialog belongs to the prompt waited on and none comes twice.
#include <string>

#include "platform/linux/keyring_fault.hpp"
#include "platform/linux/secret_service_gdbus.hpp"

// One store call's dealings with the keyring.
struct KeyringAttempt {
  SecretServiceCalls& calls;
  std::string account_id;
  // Whether the call may unlock, so show the user a dialog.
  bool may_unlock;
  // What a cancelled password prompt ends the call with.
  KeyringFault when_cancelled;
  // The collections asked to unlock, and those whose items were asked access to.
  ObjectPaths opened, allowed;
  // The collections whose lock made the call refuse.
  ObjectPaths refused;
};

Attributes wanted(const std::string& account_id);
bool contains(const ObjectPaths& paths, const std::string& path);
// An item's object path is its collection's and one more part.
std::string collection_of(std::string_view item);

// Done when a search can answer without a dialog. KeePassXC, while all its databases are
// locked, asks to unlock one before it searches: a call that may unlock unlocks the first
// collection that hides its items instead, the default where it is one; one that may not
// answers that the keyring is locked, or, where no collection shows at all, that none is open.
Status make_searchable(KeyringAttempt& attempt);
// The account's items, found unlocked as far as the call may unlock: the collections that
// hold items found locked, else, where none were found, those that hide their items while
// locked, each on its own, the default first. With `first`, it stops at the first item that
// shows unlocked, once it has asked for the items that need only the user's allowance; where
// the first search finds one unlocked, it asks nothing. Nothing found where no collection
// shows at all is no answer: none is open.
Result<Matches> reach(KeyringAttempt& attempt, bool first);
// As `reach` with `first` false, from items already found.
Result<Matches> unlock_found(KeyringAttempt& attempt, Matches found);
// Why the account's `locked` items stayed locked.
Error left_locked(KeyringAttempt& attempt, const ObjectPaths& locked);
// Unlocks `collection` with one prompt; one still locked after answers `when_cancelled`.
Status open_collection(KeyringAttempt& attempt, const std::string& collection);
