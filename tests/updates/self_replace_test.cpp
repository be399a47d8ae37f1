#include "updates/self_replace.hpp"

#include <gtest/gtest.h>

#include "signing.hpp"

#include "updates/settings.hpp"

namespace {

TEST(RunningProgram, IsThisProgramWithItsArgumentVector) {
  const auto program = running_program();
  EXPECT_EQ(program.path, std::filesystem::canonical("/proc/self/exe"));
  EXPECT_EQ(program.args, testing::internal::GetArgvs());
}

// The probe leaves nothing behind where it can write, and says why where it cannot.
TEST(CanWriteBeside, CreatesAndRemovesAFileOrSaysWhy) {
  TempDir dir;
  const auto program = dir.path() / "quorvel";
  write_file(program, "old");
  EXPECT_TRUE(can_write_beside(program).ok());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);

  const auto missing = dir.path() / "gone" / "quorvel";
  const auto refused = can_write_beside(missing);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "cannot write beside " + missing.string() + ": No such file or directory");
}

TEST(UpdateSettings, TheBuildGivesTheVersionAndThisPlatform) {
  const auto settings = built_in_update_settings();
  EXPECT_EQ(settings.version, "0.1.0");
  EXPECT_TRUE(settings.endpoint.ends_with("/latest.json")) << settings.endpoint;
  EXPECT_TRUE(settings.target.starts_with("linux-")) << settings.target;
}

}  // namespace
