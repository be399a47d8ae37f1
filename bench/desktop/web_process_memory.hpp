#pragma once
// The memory of a WebKitGTK web process, read from /proc: the web view's own process is
// started by the view's program, so it is found among that program's descendants.
#include <sys/types.h>

#include <optional>

struct ProcessMemory {
  // From /proc/PID/smaps_rollup, in KiB. PSS shares each page among the processes that map
  // it; the anonymous pages are the process's own heaps, where kept objects show.
  long pss_kib = 0;
  long rss_kib = 0;
  long anonymous_kib = 0;
};

// The first web process found below `ancestor`, none while the view has not started one.
std::optional<pid_t> web_process_of(pid_t ancestor);
// None once the process has ended.
std::optional<ProcessMemory> memory_of(pid_t pid);
