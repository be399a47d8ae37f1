/*
 * Tests parse_config_text, which reads TOML configuration text into the same Config the JSON form
 * uses, or fails with "path: line L, column C: message". Below that first line, the error quotes
 * the faulty line with a caret under the fault. The read helper turns each outcome into comparable
 * text: compact JSON on success, the first error line otherwise. Table cases cover accepted
 * shapes, how values convert, where faults are located, and a limit of 64 nesting levels checked
 * before the TOML library recurses. Separate tests check the quoted line and caret, and the depth
 * scan's handling of strings and comments.
 */
#include "config/toml_reader.hpp"

#include <gtest/gtest.h>

#include "config/json_form.hpp"

namespace {

// Used only as the file name placed at the front of each error.
constexpr const char* path = "/home/u/.config/fr.tramwik.quorvel/services.toml";

// The configuration as the page would get it, or the first line of the error text.
std::string read(std::string_view text) {
  const auto config = parse_config_text(text, path);
  // Only the first line is compared, since the quoted line and caret below it are checked by the
  // ReadingReport tests.
  if (!config) return "error: " + config.error().substr(0, config.error().find('\n'));
  return to_compact_json(config_to_json(*config));
}

// Builds the first error line expected for a fault at a given position.
std::string fault(std::string_view where_and_what) {
  return "error: " + std::string(path) + ": " + std::string(where_and_what);
}

// The same defaults as the JSON form, so an empty or comment-only file gives the defaults.
constexpr const char* defaults = R"({"interval_secs":60,"notifications":true,"account":[],"project":[],"service":[]})";

// One row: a name, TOML text, and the expected JSON or first error line.
struct Case {
  const char* name;
  std::string text;
  std::string expected;
};

// Prints only the case name when GoogleTest reports a failure.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Reading : public testing::TestWithParam<Case> {};

TEST_P(Reading, GivesTheConfigurationOrTheFirstFault) { EXPECT_EQ(read(GetParam().text), GetParam().expected); }

// A leading byte order mark is skipped. interval_secs = 0 is kept. The largest accepted value is
// the top of TOML's signed 64-bit integers. Unknown keys and tables are ignored. Keys named like
// fixed fields elsewhere, such as "account" or "Name" in an account, or "id" in a service, are
// kept as settings. Unlike the JSON form, a third pair element is dropped here rather than
// refused. Sub-tables, dotted keys and arrays of tables become nested objects and arrays in the
// settings.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Reading,
    testing::Values(
        Case{"empty", "", defaults}, Case{"comments_only", "# nothing here\n\n# still nothing\n", defaults},
        Case{"byte_order_mark", "\xEF\xBB\xBFinterval_secs = 30\n",
             R"({"interval_secs":30,"notifications":true,"account":[],"project":[],"service":[]})"},
        Case{"interval_below_floor_kept", "interval_secs = 0\nnotifications = false\n",
             R"({"interval_secs":0,"notifications":false,"account":[],"project":[],"service":[]})"},
        Case{"interval_largest", "interval_secs = 9223372036854775807\n",
             R"({"interval_secs":9223372036854775807,"notifications":true,"account":[],"project":[],"service":[]})"},
        Case{"unknown_keys_skipped", "colour = \"red\"\n[extra]\nx = [1, 2]\n[[more]]\ny = 1\n", defaults},
        Case{"empty_inline_lists", "account = []\nproject = []\nservice = []\n", defaults},
        Case{
            "account_table",
            "[[account]]\nkind = \"gitlab\"\nid = \"gitlab-1\"\nname = \"Work\"\nhost = \"https://git.example\"\n",
            R"({"interval_secs":60,"notifications":true,"account":[{"id":"gitlab-1","name":"Work","kind":"gitlab","host":"https://git.example"}],"project":[],"service":[]})"},
        Case{
            "inline_tables", "account = [{ id = \"a\", name = \"A\", kind = \"k\" }]\n",
            R"({"interval_secs":60,"notifications":true,"account":[{"id":"a","name":"A","kind":"k"}],"project":[],"service":[]})"},
        Case{
            "settings_beside_fixed_fields",
            "[[account]]\nid = \"a\"\nname = \"A\"\nkind = \"k\"\naccount = \"x\"\nName = \"n\"\n"
            "[[service]]\nname = \"s\"\nproject = \"p\"\nkind = \"http\"\nid = \"i\"\nurl = \"https://x\"\n",
            R"({"interval_secs":60,"notifications":true,"account":[{"id":"a","name":"A","kind":"k","Name":"n","account":"x"}],"project":[],"service":[{"name":"s","project":"p","kind":"http","id":"i","url":"https://x"}]})"},
        Case{
            "service_account_empty_kept",
            "[[service]]\nname = \"s\"\nproject = \"p\"\nkind = \"github\"\naccount = \"\"\n",
            R"({"interval_secs":60,"notifications":true,"account":[],"project":[],"service":[{"name":"s","project":"p","kind":"github","account":""}]})"},
        Case{
            "project_pairs", "project = [[\"p1\", \"Main\"], [\"p2\", \"Side\", \"ignored\"]]\n",
            R"({"interval_secs":60,"notifications":true,"account":[],"project":[{"id":"p1","name":"Main"},{"id":"p2","name":"Side"}],"service":[]})"},
        Case{
            "project_extra_key_dropped", "[[project]]\nid = \"p\"\nname = \"P\"\ncolour = \"blue\"\n",
            R"({"interval_secs":60,"notifications":true,"account":[],"project":[{"id":"p","name":"P"}],"service":[]})"},
        Case{
            "sub_tables_and_dotted_keys",
            "[[service]]\nname = \"s\"\nproject = \"p\"\nkind = \"x\"\nopt.deep = 1\n[service.extra]\nb = "
            "true\n[[service.rows]]\nr = 1\n",
            R"({"interval_secs":60,"notifications":true,"account":[],"project":[],"service":[{"name":"s","project":"p","kind":"x","extra":{"b":true},"opt":{"deep":1},"rows":[{"r":1}]}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Integers stay integers and 3.0 stays a float. NaN and infinities become null, even inside
// arrays. Date-times become an object whose single private key holds the normalised text: a space
// separator becomes "T", and a fraction of .999999000 is written as .999999.
INSTANTIATE_TEST_SUITE_P(
    Conversions, Reading,
    testing::Values(
        Case{
            "numbers_keep_their_kind",
            "[[service]]\nname = \"s\"\nproject = \"p\"\nkind = \"x\"\ni = 3\nf = 3.0\nneg = -7\n",
            R"({"interval_secs":60,"notifications":true,"account":[],"project":[],"service":[{"name":"s","project":"p","kind":"x","f":3.0,"i":3,"neg":-7}]})"},
        Case{
            "non_finite_floats_are_null",
            "[[service]]\nname = \"s\"\nproject = \"p\"\nkind = \"x\"\na = nan\nb = -inf\nc = +inf\nd = [nan]\n",
            R"({"interval_secs":60,"notifications":true,"account":[],"project":[],"service":[{"name":"s","project":"p","kind":"x","a":null,"b":null,"c":null,"d":[null]}]})"},
        Case{
            "date_times",
            "[[service]]\nname = \"s\"\nproject = \"p\"\nkind = \"x\"\n"
            "odt = 1979-05-27T07:32:00.5-07:00\nutc = 1979-05-27T07:32:00Z\nhalf = 1979-05-27 07:32:00+05:30\n"
            "ldt = 1979-05-27T00:32:00.999999000\nld = 1979-05-27\nlt = 07:32:00\n",
            R"({"interval_secs":60,"notifications":true,"account":[],"project":[],"service":[{"name":"s","project":"p","kind":"x",)"
            R"("half":{"$__toml_private_datetime":"1979-05-27T07:32:00+05:30"},"ld":{"$__toml_private_datetime":"1979-05-27"},)"
            R"("ldt":{"$__toml_private_datetime":"1979-05-27T00:32:00.999999"},"lt":{"$__toml_private_datetime":"07:32:00"},)"
            R"("odt":{"$__toml_private_datetime":"1979-05-27T07:32:00.5-07:00"},"utc":{"$__toml_private_datetime":"1979-05-27T07:32:00Z"}}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Faults, Reading,
    testing::Values(
        Case{"negative_interval", "interval_secs = -1\n",
             fault("line 1, column 17: invalid value: integer `-1`, expected u64")},
        Case{"float_interval", "interval_secs = 60.0\n",
             fault("line 1, column 17: invalid type: floating point `60.0`, expected u64")},
        Case{"text_interval", "interval_secs = \"60\"\n",
             fault("line 1, column 17: invalid type: string \"60\", expected u64")},
        Case{"text_notifications", "notifications = \"yes\"\n",
             fault("line 1, column 17: invalid type: string \"yes\", expected a boolean")},
        Case{"plain_table_for_list", "[account]\nid = \"a\"\n",
             fault("line 1, column 1: invalid type: table, expected a sequence")},
        Case{"element_not_a_table", "service = [\"s\"]\n",
             fault("line 1, column 12: invalid type: string \"s\", expected struct Service")},
        Case{"account_element_array", "account = [[1]]\n",
             fault("line 1, column 12: invalid type: array, expected struct Account")},
        Case{"project_element_number", "project = [7]\n",
             fault("line 1, column 12: invalid type: integer `7`, expected struct Project")},
        Case{"project_pair_too_short", "project = [[\"p1\"]]\n",
             fault("line 1, column 12: invalid length 1, expected struct Project with 2 elements")},
        Case{"project_pair_not_text", "project = [[\"p1\", 2]]\n",
             fault("line 1, column 19: invalid type: integer `2`, expected a string")},
        Case{"field_of_wrong_type", "\n[[account]]\nid = \"x\"\nname = 5\nkind = \"k\"\n",
             fault("line 4, column 8: invalid type: integer `5`, expected a string")},
        Case{"missing_name_before_kind", "[[service]]\nproject = \"p\"\n",
             fault("line 1, column 1: missing field `name`")},
        Case{"missing_kind", "[[service]]\nname = \"s\"\nproject = \"p\"\n",
             fault("line 1, column 1: missing field `kind`")},
        Case{"missing_id_before_name", "[[account]]\nkind = \"k\"\n", fault("line 1, column 1: missing field `id`")},
        Case{"service_account_not_text", "[[service]]\nname = \"s\"\nproject = \"p\"\nkind = \"k\"\naccount = 1\n",
             fault("line 5, column 11: invalid type: integer `1`, expected a string")},
        Case{"first_fault_in_file_order", "service = 1\naccount = 2\n",
             fault("line 1, column 11: invalid type: integer `1`, expected a sequence")},
        Case{"repeated_key", "interval_secs = 1\ninterval_secs = 2\n",
             fault("line 2, column 17: Error while parsing key-value pair: cannot redefine existing integer "
                   "'interval_secs'")},
        Case{"raw_delete_character", "[[account]]\nid = \"a\x7f\"\n",
             fault("line 2, column 8: Error while parsing string: unescaped control characters other than TAB (U+0009) "
                   "are explicitly prohibited")},
        Case{"utf16_with_byte_order_mark", std::string("\xFF\xFEi\0n\0", 6),
             "error: stream did not contain valid UTF-8"},
        Case{"invalid_utf8", "name = \"\xC3\x28\"\n", "error: stream did not contain valid UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// Column 18 counts the tab as one column. The quoted line drops the "\r", is indented by two
// spaces, and repeats the tab in the caret line so the caret stays under the value at any tab
// width.
TEST(ReadingReport, ShowsTheLineAndACaretUnderTheFault) {
  const auto config = parse_config_text("interval_secs = 5\n\tnotifications = \"on\"\r\n", "services.toml");
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error(),
            "services.toml: line 2, column 18: invalid type: string \"on\", expected a boolean\n"
            "  \tnotifications = \"on\"\n"
            "  \t                ^");
}

// Joins `times` copies of part, to build large inputs.
std::string repeated(std::string_view part, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += part;
  return text;
}

// Expected first line for text nested deeper than 64 levels. In "a = " followed by 50000 "[", the
// first "[" is column 5, so column 69 is the 65th one, where the refusal is placed.
std::string too_deep_at(std::string_view where) { return fault(std::string(where) + ": nested deeper than 64 levels"); }

// A complete service table, so that a deep value inside a real service can be tested after it.
constexpr const char* one_service = "[[service]]\nname = \"s\"\nproject = \"p\"\nkind = \"x\"\n";

// A hand-made file nested many thousand levels deep must be refused before the TOML library
// recurses through it; what a real file holds, and text that only looks deep, must still read.
INSTANTIATE_TEST_SUITE_P(
    Depth, Reading,
    testing::Values(
        Case{"dotted_key", "a" + repeated(".a", 50000) + " = 1\n", too_deep_at("line 1, column 130")},
        Case{"table_header", "[a" + repeated(".a", 50000) + "]\n", too_deep_at("line 1, column 129")},
        Case{"array_of_tables_header", "[[a" + repeated(".a", 50000) + "]]\n", too_deep_at("line 1, column 128")},
        Case{"nested_arrays", "a = " + repeated("[", 50000) + repeated("]", 50000) + "\n",
             too_deep_at("line 1, column 69")},
        Case{"inline_tables_of_dotted_keys", "a = " + repeated("{b.c = ", 50000) + "1" + repeated("}", 50000) + "\n",
             too_deep_at("line 1, column 229")},
        Case{"header_then_dotted_key", "[a" + repeated(".a", 39) + "]\n" + "b" + repeated(".b", 30) + " = 1\n",
             too_deep_at("line 2, column 50")},
        Case{"deep_value_in_a_service",
             one_service + std::string("v = ") + repeated("[", 300) + repeated("]", 300) + "\n",
             too_deep_at("line 5, column 67")},
        Case{"many_siblings_stay_shallow",
             "a = [" + repeated("1.5, ", 5000) + "]\nb = [" + repeated("{c.d = [1.5, 2.5]}, ", 5000) + "]\n" +
                 repeated("[t.u]\nv.w = {x.y = [[1]]}\n[[s.t]]\nk.l = 1\n", 1) + repeated("[[s.t]]\nk.l = 1\n", 3000),
             defaults},
        Case{"header_of_sixty_parts", "[a" + repeated(".a", 59) + "]\nb = 1\n", defaults}),
    [](const auto& info) { return std::string(info.param.name); });

// Characters that look like nesting are skipped wherever they are not structure: a comment, basic
// strings with escaped quotes, literal strings, multi-line basic and literal strings, and a quoted
// key holding a dot.
TEST(ReadingDepth, BracketsAndDotsInStringsAndCommentsDoNotCount) {
  const auto text = "# " + repeated("[a.", 500) + "\n[[service]]\nname = \"" + repeated("[{.\\\"", 100) +
                    "\"\nproject = '" + repeated("[.", 500) + "'\nkind = \"\"\"\n" + repeated("{a.", 500) +
                    "\"\"\"\"\nnote = '''" + repeated("[.", 500) + "''''\n\"quoted.key\" = 1\n";
  const auto config = parse_config_text(text, path);
  ASSERT_TRUE(config.ok()) << config.error().substr(0, 200);
  // The escaped quotes come back as plain quotes, so each repeat reads "[{." followed by a quote.
  EXPECT_EQ(config->service.at(0).name, repeated("[{.\"", 100));
  // The closing ''''  ends with four quotes, so the first of them belongs to the value and it ends
  // in "'".
  EXPECT_EQ(config->service.at(0).settings.at("note"), repeated("[.", 500) + "'");
}

// A fault in a long line quotes a window around the column, not the whole line.
TEST(ReadingReport, QuotesAWindowOfALongLine) {
  // Each é is two bytes but counts as one column. "name = \"" takes 8 columns, the 300 é take
  // columns 9 to 308, the quote 309 and the space 310, which puts the stray x at 311.
  const auto text = "name = \"" + repeated("\u00e9", 300) + "\" x" + repeated("\u00e9", 300) + "\n";
  const auto config = parse_config_text(text, "services.toml");
  ASSERT_FALSE(config.ok());
  // The window is an ellipsis plus 59 characters before the x and 60 after, closed by another
  // ellipsis. The caret's padding counts characters, not bytes, so after two spaces of indent, 60
  // spaces place the caret under the x.
  EXPECT_EQ(config.error(),
            "services.toml: line 1, column 311: Error while parsing key-value pair: expected a comment or "
            "whitespace, saw 'x'\n  \u2026" +
                repeated("\u00e9", 57) + "\" x" + repeated("\u00e9", 60) + "\u2026\n  " + std::string(60, ' ') + "^");
}

}  // namespace
