#include "common/text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TrimWs, TrimsUnicodeWhiteSpaceOnly) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  a b  ", "a b"}, {"\u00a0\u3000x\u2009", "x"},
      {"\t\r\n", ""},     {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not White_Space
      {"\xff ", "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_ws(c.in), c.out) << c.in;
}

TEST(RemoveWs, RemovesUnicodeWhiteSpaceEverywhere) {
  const struct {
    std::string in, out;
  } cases[] = {
      {" a\tb\r\nc ", "abc"},
      {"x\u00a0y\u2028z\u3000", "xyz"},
      {"\u200bx", "\u200bx"},
      {"\xff a",
       "\xff"
       "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_ws(c.in), c.out) << c.in;
}

TEST(FirstLine, CutsAtTheFirstLineFeed) {
  const std::string crlf = "  fix: thing \r\nbody";
  const std::string one = "single";
  EXPECT_EQ(first_line(&crlf), "fix: thing");
  EXPECT_EQ(first_line(&one), "single");
  EXPECT_EQ(first_line(nullptr), "");
}

TEST(Utf8, RefusesMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8("é€😀"));
  EXPECT_FALSE(is_valid_utf8("\xc0\x80"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));
  EXPECT_FALSE(is_valid_utf8("\xe2\x82"));
}

}  // namespace

namespace {

TEST(LowerCase, LowersEveryCharacterAndKeepsStrayBytes) {
  EXPECT_EQ(lower_case("WWW.Example.COM"), "www.example.com");
  EXPECT_EQ(lower_case("\xc3\x9c\xce\x91"), "\xc3\xbc\xce\xb1");  // Ü Α
  EXPECT_EQ(lower_case("A\xffZ"), "a\xffz");
}

}  // namespace

namespace {

TEST(AsciiIequals, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(ascii_iequals("Content-Length", "content-LENGTH"));
  EXPECT_TRUE(ascii_iequals("", ""));
  EXPECT_FALSE(ascii_iequals("Location", "Locations"));
  EXPECT_FALSE(ascii_iequals("[", "{"));  // 0x5B and 0x7B differ by the case bit only
  EXPECT_FALSE(ascii_iequals("\xc3\x89", "\xc3\xa9"));
}

}  // namespace
