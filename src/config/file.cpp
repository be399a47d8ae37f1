#include "config/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  std::string bytes;
  char buffer[65536];
  for (;;) {
    // The size is checked as the bytes come, too: the file may grow while it is read.
    if (static_cast<std::uintmax_t>(about.st_size) > max_config_bytes || bytes.size() > max_config_bytes)
      return error(larger_than_limit(path.string()));
    const auto got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return error(os_error_text(errno));
    if (got == 0) return std::optional(std::move(bytes));
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// Writes a temporary file beside `path`, makes it durable, then renames it over `path`, so
// a crash or a full disk leaves either the old file or the new one, whole.
Status replace_atomically(const fs::path& path, std::string_view bytes) {
  std::string temporary = path.string() + ".XXXXXX";
  Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) return error(os_error_text(errno));
  Status written = done();
  if (const int code = write_all(file.get(), bytes); code != 0) written = error(os_error_text(code));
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
  return replace_atomically(path, *text);
}
