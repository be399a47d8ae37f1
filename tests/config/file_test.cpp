#include "config/file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "config/json_form.hpp"
#include "config/toml_limits.hpp"

namespace fs = std::filesystem;

namespace {

class ConfigFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorvel-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ / "fr.tramwik.quorvel";
  }
  void TearDown() override { fs::remove_all(root_); }

  void put(std::string_view bytes) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "services.toml", std::ios::binary) << bytes;
  }
  std::string on_disk() const {
    std::ifstream in(dir_ / "services.toml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path root_;
  fs::path dir_;
};

std::string as_json(const Config& config) { return to_compact_json(config_to_json(config)); }

TEST_F(ConfigFile, MissingFileOrFolderGivesTheDefaultsAndCreatesNothing) {
  EXPECT_EQ(as_json(load_config(dir_).value()), as_json(Config{}));
  EXPECT_FALSE(fs::exists(dir_));
  fs::create_directories(dir_);
  EXPECT_EQ(as_json(load_config(dir_).value()), as_json(Config{}));
  EXPECT_TRUE(files().empty());
}

TEST_F(ConfigFile, AFileInPlaceOfTheFolderGivesTheDefaults) {
  std::ofstream(root_ / "not-a-folder") << "x";
  EXPECT_TRUE(load_config(root_ / "not-a-folder").ok());
}

TEST_F(ConfigFile, AnUnreadableFileIsAnErrorNotTheDefaults) {
  fs::create_directories(dir_ / "services.toml");
  EXPECT_EQ(load_config(dir_).error(), "Is a directory (os error 21)");
  fs::remove(dir_ / "services.toml");
  fs::create_symlink("services.toml", dir_ / "services.toml");
  EXPECT_EQ(load_config(dir_).error(), "Too many levels of symbolic links (os error 40)");
}

// Anything but a regular file is refused at once: a FIFO must not block the thread that
// opens it, a device must not be read until the memory runs out.
TEST_F(ConfigFile, OnlyARegularFileIsRead) {
  fs::create_directories(dir_);
  const auto file = (dir_ / "services.toml").string();
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  auto loaded = std::async(std::launch::async, [this] { return load_config(dir_); });
  if (loaded.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
    ::close(::open(file.c_str(), O_WRONLY));  // lets the blocked reader go
    FAIL() << "opening a FIFO blocked the reader";
  }
  ASSERT_EQ(loaded.get().error(), file + ": not a regular file");
  fs::remove(file);
  fs::create_symlink("/dev/zero", file);
  EXPECT_EQ(load_config(dir_).error(), file + ": not a regular file");
}

TEST_F(ConfigFile, AFileAboveTheSizeLimitIsRefused) {
  put("");
  const auto file = dir_ / "services.toml";
  fs::resize_file(file, max_config_bytes + 1);
  ASSERT_EQ(load_config(dir_).error(), file.string() + ": the file is larger than 4 MiB");
  fs::resize_file(file, std::uintmax_t{1} << 30);
  EXPECT_EQ(load_config(dir_).error(), file.string() + ": the file is larger than 4 MiB");
}

// A fault's report quotes a window of its line, however long the line is.
TEST_F(ConfigFile, AFaultInAHugeLineGivesAShortReport) {
  put(std::string(3 << 20, '\0'));
  const auto loaded = load_config(dir_);
  ASSERT_FALSE(loaded.ok());
  EXPECT_LT(loaded.error().size(), 1000u);
}

TEST_F(ConfigFile, FaultsNameTheFile) {
  put("interval_secs = \"60\"\n");
  EXPECT_EQ(load_config(dir_).error(), (dir_ / "services.toml").string() +
                                           ": line 1, column 17: invalid type: string \"60\", expected u64\n"
                                           "  interval_secs = \"60\"\n"
                                           "                  ^");
  put("\xFF\xFEi\0");
  EXPECT_EQ(load_config(dir_).error(), "stream did not contain valid UTF-8");
}

TEST_F(ConfigFile, WriteCreatesTheFolderAndReadsBack) {
  Config config;
  config.interval_secs = 120;
  config.project = {Project{"p1", "Main"}};
  config.service = {Service{"Site", "p1", "http", std::nullopt, {{"url", "https://example.com"}}}};
  ASSERT_TRUE(write_config(dir_, config).ok());
  EXPECT_EQ(files(), std::vector<std::string>{"services.toml"});
  EXPECT_TRUE(on_disk().starts_with("# Managed by quorvel."));
  EXPECT_EQ(as_json(load_config(dir_).value()), as_json(config));
}

TEST_F(ConfigFile, AFailedWriteLeavesTheOldFileWhole) {
  put("interval_secs = 90\n");
  Config config;
  config.service = {Service{"s", "p", "x", std::nullopt, {{"list", json::array({nullptr})}}}};
  EXPECT_EQ(write_config(dir_, config).error(), "unsupported unit type");
  EXPECT_EQ(on_disk(), "interval_secs = 90\n");
  EXPECT_EQ(files(), std::vector<std::string>{"services.toml"});
}

TEST_F(ConfigFile, AFailedReplaceLeavesNoTemporaryFileBehind) {
  fs::create_directories(dir_ / "services.toml" / "inside");
  EXPECT_EQ(write_config(dir_, Config{}).error(), "Is a directory (os error 21)");
  EXPECT_EQ(files(), std::vector<std::string>{"services.toml"});
}

TEST_F(ConfigFile, ASaveRemovesOnlyTheTemporaryFilesOfKilledSaves) {
  put("interval_secs = 90\n");
  const std::vector<std::string> kept = {"services.toml",
                                         "services.toml.saving-Ab12C",
                                         "services.toml.saving-Ab12Cde",
                                         "services.toml.backup",
                                         "services.toml.Ab12Cd",
                                         "other.toml.saving-Ab12Cd",
                                         "services.toml.saving-Dir001",
                                         "services.toml.saving-Link01",
                                         "services.toml.saving-Held01"};
  for (const auto& name : kept) std::ofstream(dir_ / name) << "x";
  fs::remove(dir_ / "services.toml.saving-Dir001");
  fs::create_directory(dir_ / "services.toml.saving-Dir001");
  fs::remove(dir_ / "services.toml.saving-Link01");
  fs::create_symlink("services.toml.backup", dir_ / "services.toml.saving-Link01");
  // A save in progress in another instance holds its temporary file locked.
  const int held = ::open((dir_ / "services.toml.saving-Held01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  for (const char* name : {"services.toml.saving-Ab12Cd", "services.toml.saving-zz0099"})
    std::ofstream(dir_ / name) << "half a save";

  ASSERT_TRUE(write_config(dir_, Config{}).ok());
  ::close(held);
  auto names = files();
  std::sort(names.begin(), names.end());
  auto expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(ConfigFile, ARewriteKeepsThePermissionBitsAndANewFileIsPrivate) {
  ASSERT_TRUE(write_config(dir_, Config{}).ok());
  EXPECT_EQ(fs::status(dir_ / "services.toml").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(dir_ / "services.toml", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(write_config(dir_, Config{}).ok());
  EXPECT_EQ(fs::status(dir_ / "services.toml").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A configuration kept elsewhere and linked in stays linked: the save replaces the end of the
// chain of links, in that file's own folder.
TEST_F(ConfigFile, ASaveWritesThroughSymbolicLinks) {
  const auto dotfiles = root_ / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(dir_);
  std::ofstream(dotfiles / "quorvel.toml") << "interval_secs = 90\n";
  fs::create_symlink(dotfiles / "quorvel.toml", dotfiles / "current.toml");
  fs::create_symlink("../dotfiles/current.toml", dir_ / "services.toml");
  Config config;
  config.interval_secs = 300;
  ASSERT_TRUE(write_config(dir_, config).ok());
  EXPECT_TRUE(fs::is_symlink(dir_ / "services.toml"));
  EXPECT_TRUE(fs::is_symlink(dotfiles / "current.toml"));
  EXPECT_EQ(load_config(dir_).value().interval_secs, 300u);
  EXPECT_EQ(files(), std::vector<std::string>{"services.toml"});
  EXPECT_EQ(fs::read_symlink(dotfiles / "current.toml"), dotfiles / "quorvel.toml");
  EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 2);
}

TEST_F(ConfigFile, ASaveThroughADanglingLinkCreatesItsTarget) {
  fs::create_directories(root_ / "dotfiles");
  fs::create_directories(dir_);
  fs::create_symlink(root_ / "dotfiles" / "quorvel.toml", dir_ / "services.toml");
  ASSERT_TRUE(write_config(dir_, Config{}).ok());
  EXPECT_TRUE(fs::is_symlink(dir_ / "services.toml"));
  EXPECT_TRUE(on_disk().starts_with("# Managed by quorvel."));
  EXPECT_EQ(fs::status(root_ / "dotfiles" / "quorvel.toml").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("services.toml", dir_ / "loop.toml");
  fs::remove(dir_ / "services.toml");
  fs::create_symlink("loop.toml", dir_ / "services.toml");
  const auto looped = write_config(dir_, Config{});
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(looped.error(), "Too many levels of symbolic links (os error 40)");
}

// A file the next read would refuse is never written.
TEST_F(ConfigFile, AConfigurationNestedTooDeepIsNotWritten) {
  put("interval_secs = 90\n");
  json deep = 1;
  for (int level = 0; level < 70; ++level) deep = json{{"o", deep}};
  Config config;
  config.service = {Service{"s", "p", "x", std::nullopt, {{"deep", deep}}}};
  const auto written = write_config(dir_, config);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "the configuration is nested deeper than 64 levels");
  EXPECT_EQ(on_disk(), "interval_secs = 90\n");
}

TEST_F(ConfigFile, AnUnwritableFolderIsAnErrorText) {
  std::ofstream(root_ / "blocker") << "x";
  const auto written = write_config(root_ / "blocker" / "inside", Config{});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Not a directory (os error 20)");
}

class ConfigDir : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"})
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(ConfigDir, FollowsTheXdgRules) {
  ::setenv("HOME", "/home/u", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(app_config_dir().value(), fs::path("/cfg/fr.tramwik.quorvel"));
  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(app_config_dir().value(), fs::path("/home/u/.config/fr.tramwik.quorvel"));
  ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  EXPECT_EQ(app_config_dir().value(), fs::path("/home/u/.config/fr.tramwik.quorvel"));
  ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_FALSE(app_config_dir().ok());
  EXPECT_EQ(config_path("/cfg/fr.tramwik.quorvel"), fs::path("/cfg/fr.tramwik.quorvel/services.toml"));
}

}  // namespace
