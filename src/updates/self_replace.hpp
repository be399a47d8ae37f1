#pragma once
// Replacing the running program file with a new version and starting it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

struct RunningProgram {
  std::filesystem::path path;
  // The argument vector it was started with, argv[0] first.
  std::vector<std::string> args;
};

// This process's program file and arguments, from /proc/self.
RunningProgram running_program();

// Whether the program file can be replaced by this user: tried by creating a hidden file in
// its folder and removing it again, which answers truly for root and for read-only mounts
// too (a permission check says yes to root everywhere). The error says why not.
Status can_write_beside(const std::filesystem::path& program);

// Writes `bytes` to a hidden file in the program's folder with the program's mode, so
// the later rename is atomic (same file system).
Result<std::filesystem::path> stage_beside(const std::filesystem::path& program, std::string_view bytes);

// Renames `staged` over the program file and starts the new program with the same
// argument vector (no shell), with default signal handling and no inherited descriptors
// beyond the standard three.
Status replace_and_start(const std::filesystem::path& staged, const RunningProgram& program);
