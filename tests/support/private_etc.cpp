#include "private_etc.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

void require(bool done, const std::string& step) {
  if (!done) throw std::runtime_error(step + ": " + std::strerror(errno));
}

}  // namespace

void enter_private_mounts() {
  require(::unshare(CLONE_NEWNS) == 0, "a new mount namespace");
  require(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "a private mount tree");
}

void replace_etc_file(const std::string& path, const std::string& content) {
  const std::string file =
      "/tmp/quorvel-etc-" + std::to_string(::getpid()) + "-" + std::filesystem::path(path).filename().string();
  std::ofstream(file) << content;
  const bool mounted = ::mount(file.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
  ::unlink(file.c_str());
  require(mounted, "mounting a file of its own over " + path);
}

bool can_set_up_in_child(void (*setup)()) {
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      setup();
      ::_exit(0);
    } catch (const std::exception&) {
      ::_exit(1);
    }
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
