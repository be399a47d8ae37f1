// The stand-in's dialogs: unlocking the locked collection, access to another program's item,
// the first-use wizard, and the prompts of new items and deletions.
#include <algorithm>
#include <utility>

#include "stand_in_service.hpp"

namespace {

void complete(const std::string& prompt, Completion done) {
  g_dbus_connection_emit_signal(service.bus, nullptr, prompt.c_str(), "org.freedesktop.Secret.Prompt", "Completed",
                                g_variant_new("(bv)", done.dismissed, done.result), nullptr);
}

void close_prompt(const std::string& path) {
  const Completion done = service.prompts[path].ending();
  service.prompts.erase(path);
  complete(path, done);
}

// Answers the search once SIGUSR1 comes.
void hold_answer(GDBusMessage* call) {
  g_object_ref(call);
  service.held.push_back([call] {
    answer_search(call);
    g_object_unref(call);
  });
}

}  // namespace

std::string new_prompt(std::string kind, std::function<Completion()> ending, bool held_open) {
  const std::string path = new_path(std::string(root) + "/prompt");
  service.prompts[path] = Prompt{std::move(kind), std::move(ending), held_open};
  return path;
}

void show_prompt(GDBusMessage* call, const std::string& path) {
  const auto found = service.prompts.find(path);
  if (found == service.prompts.end()) return refuse(call, no_such_object_error, path);
  reply(call, g_variant_new("()"));
  show_dialog(found->second.kind);
  if (found->second.never_completes) return;
  if (found->second.held_open && !service.released) {
    service.held.push_back([path] { close_prompt(path); });
    return;
  }
  close_prompt(path);
}

// KeePassXC, while none of its databases is unlocked, asks to unlock one before it searches,
// and answers the search only when that dialog closes; cancelled, the locked databases'
// entries stay out of the answer.
void search_items(GDBusMessage* call) {
  const Options& options = service.options;
  if (options.late_search && !std::exchange(service.searched_late, true) && !service.released) {
    say("late SearchItems");
    return hold_answer(call);
  }
  const bool none_open = std::all_of(service.collections.begin(), service.collections.end(),
                                     [](const auto& collection) { return collection.second.locked; });
  if (!options.search_prompt || !options.hide_when_locked || !none_open) return answer_search(call);
  show_dialog("search");
  const std::string answer = next_unlock_answer();
  if (answer == "password") {
    const std::string first = is_shut(service.default_collection) ? service.default_collection : locked_collection;
    service.collections[first].locked = false;
  }
  if (answer != "hold" || service.released) return answer_search(call);
  hold_answer(call);
}

// Unlocking the locked collection, or one of its items, asks for its password; an item of
// another program asks whether this program may have it. What is open is open at once.
void unlock(GDBusMessage* call, GVariant* args) {
  GVariantIter* asked = nullptr;
  g_variant_get(args, "(ao)", &asked);
  std::vector<std::string> open, shut, access;
  const gchar* path = nullptr;
  while (g_variant_iter_next(asked, "&o", &path)) {
    const std::string object = resolved(path);
    const auto item = service.items.find(object);
    const std::string collection = item == service.items.end() ? object : item->second.collection;
    if (is_shut(collection)) {
      shut.emplace_back(path);
    } else if (item != service.items.end() && item->second.awaits_access) {
      access.emplace_back(path);
    } else {
      open.emplace_back(path);
    }
  }
  g_variant_iter_free(asked);
  if (shut.empty() && access.empty()) return reply(call, g_variant_new("(@aoo)", paths(open), "/"));
  std::set<std::string> collections;
  for (const auto& object : shut) {
    const auto item = service.items.find(resolved(object));
    collections.insert(item == service.items.end() ? resolved(object) : item->second.collection);
  }
  const std::string answer = shut.empty() ? "" : next_unlock_answer();
  const auto ending = [shut, access, collections, answer] {
    const Options& options = service.options;
    const bool password = answer == "password";
    std::vector<std::string> unlocked;
    if (password) {
      for (const auto& collection : collections) service.collections[collection].locked = false;
      unlocked = shut;
    }
    for (const auto& item : access) {
      if (options.access != "allow") continue;
      service.items[resolved(item)].awaits_access = false;
      unlocked.push_back(item);
    }
    // KeePassXC completes a denied access dismissed, as a cancelled password.
    const bool dismissed = (!shut.empty() && !password) || (!access.empty() && options.access != "allow");
    return Completion{dismissed, options.other_result ? g_variant_new_string("") : paths(unlocked)};
  };
  const std::string prompt = new_prompt(shut.empty() ? "access" : "unlock", ending, answer == "hold");
  service.prompts[prompt].never_completes = collections.size() > 1;
  reply(call, g_variant_new("(@aoo)", paths(open), prompt.c_str()));
}

// The store only ever asks for the default collection, whatever alias it names.
void create_collection(GDBusMessage* call, GVariant* args) {
  if (!service.default_collection.empty()) {
    return reply(call, g_variant_new("(oo)", service.default_collection.c_str(), "/"));
  }
  GVariant* properties = g_variant_get_child_value(args, 0);
  const gchar* given = "";
  g_variant_lookup(properties, "org.freedesktop.Secret.Collection.Label", "&s", &given);
  const std::string label = given;
  g_variant_unref(properties);
  // KWallet: a first-use wizard the user cancels completes dismissed with an empty list.
  const std::string prompt = new_prompt("wizard", [label] {
    const Options& options = service.options;
    if (options.wizard != "confirm") return Completion{true, paths({})};
    service.collections[open_collection] = Collection{label, false};
    service.default_collection = open_collection;
    return Completion{false,
                      options.other_result ? paths({open_collection}) : g_variant_new_object_path(open_collection)};
  });
  reply(call, g_variant_new("(oo)", "/", prompt.c_str()));
}

gboolean release_held(gpointer) {
  const std::lock_guard lock(service.guard);
  service.released = true;
  for (const auto& close : service.held) close();
  service.held.clear();
  return G_SOURCE_CONTINUE;
}
