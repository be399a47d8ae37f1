#pragma once
// The state of the stand-in Secret Service and what its parts share. Every call is
// answered on GDBus's own thread and SIGUSR1 on the main loop's, each under `service.guard`.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gio/gio.h>

inline constexpr const char* root = "/org/freedesktop/secrets";
inline constexpr const char* open_collection = "/org/freedesktop/secrets/collection/open";
inline constexpr const char* locked_collection = "/org/freedesktop/secrets/collection/shut";
inline constexpr const char* default_alias = "/org/freedesktop/secrets/aliases/default";
inline constexpr const char* first_session = "/org/freedesktop/secrets/session/1";
inline constexpr const char* is_locked_error = "org.freedesktop.Secret.Error.IsLocked";
inline constexpr const char* no_such_object_error = "org.freedesktop.Secret.Error.NoSuchObject";
inline constexpr std::uint64_t first_stamp = 1700000000;

struct Item {
  std::string collection;
  std::map<std::string, std::string> attributes;
  std::string secret;
  std::string label;
  // Listed locked, in an open collection, until the user allows this program access.
  bool awaits_access = false;
  // When it was made or its secret last set, in seconds.
  std::uint64_t modified = 0;
};

struct Collection {
  std::string label;
  bool locked;
};

// How a prompt ends: dismissed or not, and its result.
struct Completion {
  bool dismissed;
  GVariant* result;
};

struct Prompt {
  std::string kind;
  // Evaluated when the prompt closes, so it acts on the keyring as it is then.
  std::function<Completion()> ending;
  // Left open until SIGUSR1, then cancelled.
  bool held_open;
  // Shown, and never completed however the user answers.
  bool never_completes = false;
};

struct Options {
  std::string delete_prompt, create_prompt, bad_secret, refuse_session, refuse_open, leave_out;
  std::string wizard = "cancel", access = "deny";
  // "none": items have no Modified property; "same": every item has the same time.
  std::string modified;
  // The answers to the password dialogs, one each in order; the last stands for the rest.
  std::vector<std::string> unlock = {"hold"};
  bool hide_when_locked = false, search_prompt = false, other_result = false, close_on_read = false,
       delete_keeps = false, late_search = false, lock_after_write = false, close_before_set = false;
  std::set<std::string> held_members;
  // The error name each refused member is answered with.
  std::map<std::string, std::string> refused_members;
};

struct Service {
  Options options;
  std::mutex guard;
  std::map<std::string, Collection> collections;
  // The collection the default alias names; empty when there is none.
  std::string default_collection;
  std::map<std::string, Item> items;
  int made = 0;
  // The time the next change of an item is stamped with: a second later each time.
  std::uint64_t clock = first_stamp;
  unsigned sessions = 0;
  // OpenSession calls answered, refused ones too.
  unsigned session_calls = 0;
  std::map<std::string, Prompt> prompts;
  // The kind of every dialog shown so far, in order.
  std::vector<std::string> shown;
  // Every call served but the test's own: its member and object path, and for Unlock the
  // objects it names.
  std::vector<std::string> calls;
  // Password dialogs asked for so far.
  std::size_t unlocks_asked = 0;
  bool closed_on_read = false, closed_before_set = false, left_out = false;
  bool searched_late = false;
  // Closes, cancelled, one dialog left open until SIGUSR1.
  std::vector<std::function<void()>> held;
  // After SIGUSR1 a dialog that would stay open is cancelled at once.
  bool released = false;
  // Set by the first call.
  GDBusConnection* bus = nullptr;
};

extern Service service;

void say(const std::string& line);
void reply(GDBusMessage* call, GVariant* body);
void refuse(GDBusMessage* call, const char* name, const std::string& text);
GVariant* paths(const std::vector<std::string>& list);
// A new object path under `parent`, numbered.
std::string new_path(const std::string& parent);
// An alias stands for the collection it names.
std::string resolved(const std::string& path);
// Whether `collection` exists and is locked.
bool is_shut(const std::string& collection);
bool is_locked(const Item& item);
// The time an item made or changed now is stamped with.
std::uint64_t stamp();
// The matching items, ordered by label as the keyring lists them; none matching `wanted`
// (a{ss}) leaves an attribute out.
std::vector<std::string> matching(GVariant* wanted);
void show_dialog(const std::string& kind);
// How the user answers the next password dialog.
std::string next_unlock_answer();

// The items.
void open_session(GDBusMessage* call, GVariant* args);
void answer_search(GDBusMessage* call);
void get_secrets(GDBusMessage* call, GVariant* args);
void get_secret(GDBusMessage* call, const std::string& path, GVariant* args);
void create_item(GDBusMessage* call, const std::string& path, GVariant* args);
void set_secret(GDBusMessage* call, const std::string& path, GVariant* args);
void delete_item(GDBusMessage* call, const std::string& path);

// The dialogs.
void search_items(GDBusMessage* call);
void unlock(GDBusMessage* call, GVariant* args);
void create_collection(GDBusMessage* call, GVariant* args);
std::string new_prompt(std::string kind, std::function<Completion()> ending, bool held_open = false);
void show_prompt(GDBusMessage* call, const std::string& path);
gboolean release_held(gpointer);
