#include "updates/self_replace.hpp"

#include <gtest/gtest.h>

#include "updates/settings.hpp"

namespace {

TEST(RunningProgram, IsThisProgramWithItsArgumentVector) {
  const auto program = running_program();
  EXPECT_EQ(program.path, std::filesystem::canonical("/proc/self/exe"));
  EXPECT_EQ(program.args, testing::internal::GetArgvs());
}

TEST(UpdateSettings, TheBuildGivesTheVersionAndThisPlatform) {
  const auto settings = built_in_update_settings();
  EXPECT_EQ(settings.version, "0.1.0");
  EXPECT_TRUE(settings.endpoint.ends_with("/latest.json")) << settings.endpoint;
  EXPECT_TRUE(settings.target.starts_with("linux-")) << settings.target;
}

}  // namespace
