/*
 * Checks how the settings readers treat each JSON kind. setting_str and require_setting are run
 * over text, blank text and non-text values, and setting_u64 is run over numbers, text and other
 * kinds. One shared Settings table feeds both suites, and each key names the case it covers.
 */
#include "providers/settings.hpp"

#include <gtest/gtest.h>

namespace {

// The values span every JSON kind plus edge text; "big" holds the largest unsigned 64-bit value,
// 2^64−1.
const Settings settings{
    {"word", "main"},
    {"padded", "  main "},
    {"blank", " \t\u00a0"},
    {"empty", ""},
    {"number", 443},
    {"negative", -1},
    {"fraction", 200.5},
    {"digits", "200"},
    {"flag", true},
    {"nothing", nullptr},
    {"list", json::array({"a"})},
    {"object", json::object()},
    {"big", 18446744073709551615ull},
};

struct TextCase {
  std::string key;
  std::optional<std::string> text;
};

class TextSettings : public testing::TestWithParam<TextCase> {};

TEST_P(TextSettings, PresentTextOrMissing) {
  const auto& c = GetParam();
  // Padded text comes back untrimmed. Whitespace-only text, including a no-break space, counts as
  // absent, just like non-text values and absent keys.
  EXPECT_EQ(setting_str(settings, c.key), c.text);
  const auto required = require_setting(settings, c.key);
  if (c.text) {
    EXPECT_EQ(required.value(), *c.text);
  } else {
    // The error is built from the key, so the key "absent" gives "absent is missing".
    EXPECT_EQ(required.error(), c.key + " is missing");
  }
}

INSTANTIATE_TEST_SUITE_P(Values, TextSettings,
                         testing::Values(TextCase{"word", "main"}, TextCase{"padded", "  main "},
                                         TextCase{"blank", std::nullopt}, TextCase{"empty", std::nullopt},
                                         TextCase{"number", std::nullopt}, TextCase{"flag", std::nullopt},
                                         TextCase{"nothing", std::nullopt}, TextCase{"list", std::nullopt},
                                         TextCase{"object", std::nullopt}, TextCase{"absent", std::nullopt}));

TEST(SettingU64, OnlyNonNegativeWholeNumbers) {
  EXPECT_EQ(setting_u64(settings, "number"), 443u);
  EXPECT_EQ(setting_u64(settings, "big"), 18446744073709551615ull);
  // "digits" holds the text "200", so text that looks like a number is refused, as are -1 and
  // 200.5.
  for (const auto* key : {"negative", "fraction", "digits", "flag", "nothing", "absent"}) {
    EXPECT_EQ(setting_u64(settings, key), std::nullopt) << key;
  }
}

}  // namespace
