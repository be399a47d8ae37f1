#pragma once
// Files of /etc of the calling process's own: it gets a mount namespace of its own, where
// a file of the test's is mounted over the system's. Meant for a child process (a death
// test): the namespace stays with the process. Needs the right to make namespaces (root).
#include <string>

// A mount namespace of its own, whose mounts reach no other process. Throws
// std::runtime_error naming the step that failed, as the one below does.
void enter_private_mounts();
// Shows `content` in place of the file at `path` (such as /etc/hosts) to this process.
void replace_etc_file(const std::string& path, const std::string& content);
// Whether this machine lets a process do `setup` (which throws when it cannot); tried in
// a child of its own.
bool can_set_up_in_child(void (*setup)());
