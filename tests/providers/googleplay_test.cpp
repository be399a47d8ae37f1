#include "providers/googleplay.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace {

TEST(GooglePlayRecords, DecodeByTheirPresenceRules) {
  const auto track = [](std::string_view t) { return decode(t, googleplay::read_track).ok(); };
  const auto grant = [](std::string_view t) { return decode(t, googleplay::read_grant).ok(); };
  const auto edit = [](std::string_view t) { return decode(t, googleplay::read_edit).ok(); };
  const auto account = [](std::string_view t) { return decode(t, googleplay::read_service_account).ok(); };
  const struct {
    bool decodes;
    bool expected;
    const char* what;
  } cases[] = {
      {track(read_fixture("googleplay/track_staged.json")), true, "documented track"},
      {track(R"({"track":"beta"})"), true, "track without releases"},
      {track(R"({"releases":null})"), false, "null releases"},
      {track(R"({"releases":[{}]})"), true, "release with nothing"},
      {track(R"({"releases":[{"versionCodes":null}]})"), false, "null versionCodes"},
      {track(R"({"releases":[{"versionCodes":[312]}]})"), false, "numeric version code"},
      {track(R"({"releases":[{"userFraction":"0.1"}]})"), false, "text fraction"},
      {track(R"({"releases":[{"status":"draft","status":"completed"}]})"), false, "status twice"},
      {grant(R"({"access_token":"ya29.a0","expires_in":3599,"token_type":"Bearer"})"), true, "grant"},
      {grant(R"({"access_token":"ya29.a0"})"), true, "grant without expires_in"},
      {grant(R"({"access_token":"ya29.a0","expires_in":null})"), true, "grant with null expires_in"},
      {grant(R"({"expires_in":3599})"), false, "grant without token"},
      {grant(R"({"access_token":"t","expires_in":-1})"), false, "negative expires_in"},
      {edit(R"({"id":"1234567890","expiryTimeSeconds":"1700003600"})"), true, "edit"},
      {edit(R"({"expiryTimeSeconds":"1700003600"})"), false, "edit without id"},
      {account(R"({"client_email":"a@b","private_key":"k"})"), true, "key without token_uri"},
      {account(R"({"client_email":"a@b","private_key":"k","token_uri":null})"), true, "null token_uri"},
      {account(R"({"client_email":"a@b"})"), false, "key without private_key"},
      {account(R"({"client_email":"a@b","private_key":7})"), false, "numeric private_key"},
      {account(R"(["client_email"])"), false, "not an object"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decodes, c.expected) << c.what;
}

googleplay::Release release(std::optional<std::string> status, std::optional<std::string> name = std::nullopt,
                            std::vector<std::string> codes = {}, std::optional<double> fraction = std::nullopt) {
  return googleplay::Release{std::move(name), std::move(status), std::move(codes), fraction};
}

TEST(GooglePlayRelease, PicksByStatePreferenceThenListOrder) {
  const struct {
    const char* what;
    std::vector<googleplay::Release> releases;
    std::optional<std::size_t> picked;
  } cases[] = {
      {"halted beats an earlier completed", {release("completed"), release("halted")}, 1},
      {"inProgress beats completed", {release("completed"), release("inProgress")}, 1},
      {"first of two completed", {release("completed", "a"), release("completed", "b")}, 0},
      {"completed beats draft", {release("draft"), release("completed")}, 1},
      {"draft alone", {release("draft")}, 0},
      {"no status and unknown states", {release(std::nullopt), release("archived"), release("Completed")}, {}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    const googleplay::Release* picked = googleplay::pick_release(c.releases);
    if (!c.picked) {
      EXPECT_EQ(picked, nullptr) << c.what;
      continue;
    }
    EXPECT_EQ(picked, &c.releases[*c.picked]) << c.what;
  }
}

TEST(GooglePlayRelease, SummaryGivesLevelAndDetail) {
  const struct {
    googleplay::Release release;
    Level level;
    std::string detail;
  } cases[] = {
      {release("inProgress", "1.4.0", {"140"}, 0.1), Level::running, "1.4.0 rolling out (10%)"},
      {release("inProgress"), Level::running, "rolling out"},
      {release("inProgress", std::nullopt, {}, 0.004), Level::running, "rolling out (0%)"},
      {release("inProgress", std::nullopt, {}, 0.125), Level::running, "rolling out (13%)"},
      {release("inProgress", std::nullopt, {}, 1.0), Level::running, "rolling out (100%)"},
      {release("completed", std::nullopt, {"312", "313"}), Level::ok, "build 312 live"},
      {release("completed", "", {"312"}), Level::ok, "live"},
      {release("halted", "2.0"), Level::fail, "2.0 rollout halted"},
      {release("draft"), Level::unknown, "draft, not released"},
  };
  for (const auto& c : cases) {
    const auto summary = googleplay::release_summary(c.release);
    EXPECT_EQ(summary.level, c.level) << c.detail;
    EXPECT_EQ(summary.detail, c.detail);
    EXPECT_FALSE(summary.url);
  }
}

TEST(GooglePlayRelease, TheDocumentedStagedTrackReportsTheRollout) {
  const auto track = decode(read_fixture("googleplay/track_staged.json"), googleplay::read_track);
  ASSERT_TRUE(track);
  const auto* picked = googleplay::pick_release(track->releases);
  ASSERT_NE(picked, nullptr);
  const auto summary = googleplay::release_summary(*picked);
  EXPECT_EQ(summary.level, Level::running);
  EXPECT_EQ(summary.detail, "1.4.0 rolling out (10%)");
}

}  // namespace
