#include "config/file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "common/file_io.hpp"
#include "config/toml_limits.hpp"
#include "config/toml_reader.hpp"
#include "config/toml_writer.hpp"

namespace fs = std::filesystem;

namespace {

// The system's message for an error number, as every file error of this module reads.
std::string os_error_text(int number) {
  return std::error_code(number, std::generic_category()).message() + " (os error " + std::to_string(number) + ")";
}

// An absolute path from the environment, or none: a relative one is invalid and ignored.
std::optional<fs::path> absolute_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so a failure to close (a delayed write error) is seen.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// The file's bytes, or none when there is no such file. It is opened without blocking (a FIFO
// in its place would hold the thread forever) and must be a regular file within the size
// limit, both checked on the opened file itself.
Result<std::optional<std::string>> read_if_present(const fs::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) {
    // Only a file that is not there means "not configured yet"; any other failure must not
    // let a later save replace a real configuration with the defaults.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>{};
    return error(os_error_text(errno));
  }
  struct stat about {};
  if (::fstat(file.get(), &about) != 0) return error(os_error_text(errno));
  if (S_ISDIR(about.st_mode)) return error(os_error_text(EISDIR));
  if (!S_ISREG(about.st_mode)) return error(path.string() + ": not a regular file");
  if (static_cast<std::uintmax_t>(about.st_size) > max_config_bytes) return error(larger_than_limit(path.string()));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    // The size is checked as the bytes come, too: the file may grow while it is read.
    if (bytes.size() > max_config_bytes) return error(larger_than_limit(path.string()));
    const auto got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return error(os_error_text(errno));
    if (got == 0) return std::optional(std::move(bytes));
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// A save's temporary file is the target's name, this mark and six random letters or digits;
// a name of exactly that form found later is a save that was killed half way.
constexpr std::string_view temporary_mark = ".saving-";
constexpr std::size_t temporary_random = 6;

bool is_temporary_of(std::string_view name, std::string_view target) {
  if (!name.starts_with(target)) return false;
  name.remove_prefix(target.size());
  if (!name.starts_with(temporary_mark)) return false;
  name.remove_prefix(temporary_mark.size());
  return name.size() == temporary_random && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
         });
}

// Removes the temporary files that killed saves of `target` left in its folder: regular files
// of exactly our temporary naming, and only those no running save holds locked.
void remove_stale_temporaries(const fs::path& target) {
  std::error_code failure;
  fs::directory_iterator entries(target.parent_path(), failure);
  for (; !failure && entries != fs::directory_iterator(); entries.increment(failure)) {
    const auto& path = entries->path();
    if (!is_temporary_of(path.filename().native(), target.filename().native())) continue;
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat about {};
    if (file.get() < 0 || ::fstat(file.get(), &about) != 0 || !S_ISREG(about.st_mode)) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
  }
}

// The file a save replaces: `path`, or the end of the chain of symbolic links it is, so a
// configuration kept elsewhere (a dotfiles repository) stays linked. The end of a dangling
// link is where the new file goes.
Result<fs::path> write_target(fs::path path) {
  constexpr int max_links = 40;
  for (int links = 0;; ++links) {
    struct stat about {};
    if (::lstat(path.c_str(), &about) != 0) {
      if (errno == ENOENT) return path;
      return error(os_error_text(errno));
    }
    if (!S_ISLNK(about.st_mode)) return path;
    if (links == max_links) return error(os_error_text(ELOOP));
    std::error_code failure;
    const auto next = fs::read_symlink(path, failure);
    if (failure) return error(os_error_text(failure.value()));
    path = path.parent_path() / next;  // an absolute `next` replaces the whole path
  }
}

// The permission bits of the file being replaced, kept by the new one; a new file is private.
mode_t mode_to_keep(const fs::path& path) {
  struct stat about {};
  if (::stat(path.c_str(), &about) == 0 && S_ISREG(about.st_mode)) return about.st_mode & 07777;
  return 0600;
}

// Writes a temporary file beside `path`, makes it durable, then renames it over `path`, so
// a crash or a full disk leaves either the old file or the new one, whole. The temporary file
// stays locked until it is renamed, so that another instance's clean-up leaves it alone.
Status replace_atomically(const fs::path& path, std::string_view bytes) {
  std::string temporary = path.string() + std::string(temporary_mark) + std::string(temporary_random, 'X');
  Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) return error(os_error_text(errno));
  Descriptor lock(::dup(file.get()));
  Status written = done();
  if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX) != 0) written = error(os_error_text(errno));
  if (written && ::fchmod(file.get(), mode_to_keep(path)) != 0) written = error(os_error_text(errno));
  if (const int code = written ? write_all(file.get(), bytes) : 0; code != 0) written = error(os_error_text(code));
  if (written && ::fsync(file.get()) != 0) written = error(os_error_text(errno));
  if (written && file.close() != 0) written = error(os_error_text(errno));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = error(os_error_text(errno));
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  Descriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return done();
}

}  // namespace

Result<fs::path> app_config_dir() {
  if (auto base = absolute_from_env("XDG_CONFIG_HOME")) return *base / app_identifier;
  if (auto home = absolute_from_env("HOME")) return *home / ".config" / app_identifier;
  return error("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
}

fs::path config_path(const fs::path& config_dir) { return config_dir / "services.toml"; }

Result<Config> load_config(const fs::path& config_dir) {
  const auto path = config_path(config_dir);
  auto bytes = read_if_present(path);
  if (!bytes) return bytes.take_error();
  if (!*bytes) return Config{};
  return parse_config_text(**bytes, path.string());
}

Status write_config(const fs::path& config_dir, const Config& config) {
  const auto path = config_path(config_dir);
  std::error_code failure;
  fs::create_directories(config_dir, failure);
  if (failure) return error(os_error_text(failure.value()));
  auto text = config_to_toml(config);
  if (!text) return text.take_error();
  const auto target = write_target(path);
  if (!target) return target.take_error();
  remove_stale_temporaries(*target);
  return replace_atomically(*target, *text);
}
