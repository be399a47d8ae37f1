#pragma once
#include <string_view>

// Writes all of `bytes` to the descriptor, going on after interrupted or short writes.
// Returns 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes);
