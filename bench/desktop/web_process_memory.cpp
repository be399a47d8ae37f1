/*
 * Finds a WebKit web process among a process's descendants and reads its memory totals.
 * web_process_of parses each numeric /proc entry's stat line through entry_of, leaves out unreaped
 * processes, and maps each parent to its children; it then walks that map breadth first from the
 * ancestor. memory_of reads smaps_rollup for the three fields.
 */
#include "web_process_memory.hpp"

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

struct ProcessEntry {
  pid_t parent = 0;
  std::string name;
  // An ended process not yet reaped ('Z') has no memory to read.
  bool ended = false;
};

// /proc/PID/stat: "pid (name) state ppid …"; the name may hold spaces and parentheses,
// so the fields after it are read from the last ')'.
std::optional<ProcessEntry> entry_of(const std::filesystem::path& stat) {
  std::ifstream in(stat);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  // A line with no parentheses, or with the last ')' before the first '(', is not taken as a
  // process.
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  ProcessEntry entry;
  // After the last ')' come the state and then the parent: " S 1234 …" gives 'S' and 1234.
  if (!(rest >> state >> entry.parent)) return std::nullopt;
  entry.name = line.substr(open + 1, close - open - 1);
  entry.ended = state == 'Z';
  return entry;
}

}  // namespace

std::optional<pid_t> web_process_of(pid_t ancestor) {
  std::multimap<pid_t, std::pair<pid_t, std::string>> children;
  std::error_code fault;
  // If /proc cannot be opened, the error lands in fault, the loop is empty and no process is
  // found.
  for (const auto& dir : std::filesystem::directory_iterator("/proc", fault)) {
    const std::string name = dir.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto entry = entry_of(dir.path() / "stat"); entry && !entry->ended) {
      children.emplace(entry->parent, std::pair(static_cast<pid_t>(std::stol(name)), entry->name));
    }
  }
  // The kernel keeps 15 characters of a process's name: "WebKitWebProces".
  std::deque<pid_t> next{ancestor};
  // Nearer descendants are checked before deeper ones, so a child process is found before any
  // grandchild.
  while (!next.empty()) {
    const auto [first, last] = children.equal_range(next.front());
    next.pop_front();
    for (auto child = first; child != last; ++child) {
      if (child->second.second.starts_with("WebKitWebProces")) return child->second.first;
      next.push_back(child->second.first);
    }
  }
  return std::nullopt;
}

std::optional<ProcessMemory> memory_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  if (!in) return std::nullopt;
  ProcessMemory memory;
  const std::map<std::string, long*> fields{
      {"Pss:", &memory.pss_kib}, {"Rss:", &memory.rss_kib}, {"Anonymous:", &memory.anonymous_kib}};
  std::string key;
  long kib = 0;
  std::string unit;
  std::string line;
  bool read = false;
  while (std::getline(in, line)) {
    std::istringstream fields_of_line(line);
    // Lines without a key, a number and a unit are skipped; "Pss:  1234 kB" gives key "Pss:" and
    // 1234.
    if (!(fields_of_line >> key >> kib >> unit)) continue;
    if (auto field = fields.find(key); field != fields.end()) {
      *field->second = kib;
      read = true;
    }
  }
  // One matching field is enough; any field not found stays 0.
  if (!read) return std::nullopt;
  return memory;
}
