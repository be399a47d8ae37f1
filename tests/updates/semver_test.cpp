#include "updates/semver.hpp"

#include <gtest/gtest.h>

namespace {

struct Order {
  const char* lower;
  const char* higher;
};

class SemVerOrder : public testing::TestWithParam<Order> {};

TEST_P(SemVerOrder, RanksByPrecedence) {
  const auto lower = parse_semver(GetParam().lower);
  const auto higher = parse_semver(GetParam().higher);
  ASSERT_TRUE(lower && higher) << GetParam().lower << " / " << GetParam().higher;
  EXPECT_TRUE(compare_semver(*lower, *higher) < 0) << GetParam().lower << " < " << GetParam().higher;
  EXPECT_TRUE(compare_semver(*higher, *lower) > 0) << GetParam().higher << " > " << GetParam().lower;
}

INSTANTIATE_TEST_SUITE_P(Pairs, SemVerOrder,
                         testing::Values(Order{"0.1.0", "0.1.1"}, Order{"0.1.9", "0.2.0"}, Order{"0.9.9", "1.0.0"},
                                         Order{"0.2.0", "0.10.0"},        // numbers, not text
                                         Order{"1.0.0-alpha", "1.0.0"},   // a pre-release comes before its release
                                         Order{"0.1.0", "0.2.0-beta.1"},  // but after the versions below it
                                         Order{"1.0.0-alpha", "1.0.0-alpha.1"},       // more identifiers rank higher
                                         Order{"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric below alphanumeric
                                         Order{"1.0.0-beta.2", "1.0.0-beta.11"},      // numeric identifiers as numbers
                                         Order{"1.0.0-rc.1", "1.0.0-rc1"},            // "rc" < "rc1" as text
                                         Order{"1.0.0-Beta", "1.0.0-alpha"},          // ASCII order: upper case first
                                         Order{"18446744073709551614.0.0", "18446744073709551615.0.0"}));

TEST(SemVer, BuildMetadataTakesNoPartInPrecedence) {
  EXPECT_TRUE(compare_semver(*parse_semver("1.2.3+build.7"), *parse_semver("1.2.3")) == 0);
  EXPECT_TRUE(compare_semver(*parse_semver("1.2.3-rc.1+a"), *parse_semver("1.2.3-rc.1+b")) == 0);
}

class SemVerInvalid : public testing::TestWithParam<const char*> {};

TEST_P(SemVerInvalid, IsRefused) { EXPECT_FALSE(parse_semver(GetParam()).has_value()) << GetParam(); }

INSTANTIATE_TEST_SUITE_P(Texts, SemVerInvalid,
                         testing::Values("", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.-3", "1.2.3-",
                                         "1.2.3-a..b", "1.2.3-01", "1.2.3+", "1.2.3+a_b", " 1.2.3", "1.2.3 ",
                                         "18446744073709551616.0.0", "1.x.3"));

}  // namespace
