#pragma once
// What the update commands work with: the settings, the running program, the shell that
// steps aside for an install, and the update slot. Made once at start-up and kept for the
// life of the process.
#include <filesystem>
#include <functional>

#include "common/log.hpp"
#include "common/result.hpp"
#include "platform/desktop.hpp"
#include "updates/found.hpp"
#include "updates/self_replace.hpp"
#include "updates/settings.hpp"

struct UpdateContext {
  UpdateSettings settings;
  RunningProgram program;
  // The shell: its exit clean-up runs on the runtime's loop, which carries out the install,
  // just before the program file is replaced, and is undone when the replacement fails.
  HandOver& shell;
  // Whether the program file may be replaced (`can_write_beside`). Where it may not, no
  // update is offered: such an installation is updated by whatever installed it.
  std::function<Status(const std::filesystem::path& program)> replaceable = can_write_beside;
  Found found{};
  // Where the update lines go: one line for each failed check or install.
  LogSink& log = standard_error();
};
