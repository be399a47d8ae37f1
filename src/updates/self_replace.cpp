#include "updates/self_replace.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_io.hpp"
#include "common/invariant.hpp"

extern char** environ;

namespace {

std::string system_error(int code) { return std::strerror(code); }

// Writes, sets the mode and flushes the file to disk; the caller removes it on failure.
Status fill(int fd, std::string_view bytes, mode_t mode) {
  if (const int code = write_all(fd, bytes); code != 0) return error(system_error(code));
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return error(system_error(errno));
  return done();
}

// Creates a hidden file beside the program, named after it, and puts its name in `name`;
// -1 with errno set when it cannot.
int create_beside(const std::filesystem::path& program, std::string& name) {
  name = (program.parent_path() / ("." + program.filename().string() + ".update-XXXXXX")).string();
  return ::mkostemp(name.data(), O_CLOEXEC);
}

}  // namespace

RunningProgram running_program() {
  RunningProgram program;
  std::error_code failed;
  program.path = std::filesystem::read_symlink("/proc/self/exe", failed);
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  if (failed || all.empty()) {
    broken_invariant("/proc/self is not readable");
  }
  for (std::size_t start = 0; start < all.size();) {
    const auto end = all.find('\0', start);
    program.args.push_back(all.substr(start, end - start));
    start = end == std::string::npos ? all.size() : end + 1;
  }
  return program;
}

Result<std::filesystem::path> stage_beside(const std::filesystem::path& program, std::string_view bytes) {
  const auto fail = [&](int code) {
    return error("cannot write the update beside " + program.string() + ": " + system_error(code));
  };
  struct stat current {};
  if (::stat(program.c_str(), &current) != 0) return fail(errno);
  std::string name;
  const int fd = create_beside(program, name);
  if (fd < 0) return fail(errno);
  const auto filled = fill(fd, bytes, current.st_mode & 07777);
  const bool closed = ::close(fd) == 0;
  if (!filled || !closed) {
    const int code = errno;
    ::unlink(name.c_str());
    return error("cannot write the update beside " + program.string() + ": " +
                 (filled ? system_error(code) : filled.error()));
  }
  return std::filesystem::path(name);
}

Status can_write_beside(const std::filesystem::path& program) {
  std::string name;
  const int fd = create_beside(program, name);
  if (fd < 0) return error("cannot write beside " + program.string() + ": " + system_error(errno));
  ::close(fd);
  ::unlink(name.c_str());
  return done();
}

Status replace_and_start(const std::filesystem::path& staged, const RunningProgram& program) {
  if (::rename(staged.c_str(), program.path.c_str()) != 0) {
    const int code = errno;
    ::unlink(staged.c_str());
    return error("cannot replace " + program.path.string() + ": " + system_error(code));
  }
  std::vector<char*> argv;
  std::string first = program.path.string();
  argv.push_back(program.args.empty() ? first.data() : const_cast<char*>(program.args[0].c_str()));
  for (std::size_t i = 1; i < program.args.size(); ++i) argv.push_back(const_cast<char*>(program.args[i].c_str()));
  argv.push_back(nullptr);

  // The calling thread may have signals blocked (pool threads do); the new program
  // must start with none blocked and every handler at its default.
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = 0;
  const int code = ::posix_spawn(&child, program.path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (code != 0) return error("cannot start " + program.path.string() + ": " + system_error(code));
  return done();
}
