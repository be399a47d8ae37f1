#pragma once
#include <string>
#include <string_view>

// Unicode White_Space characters trimmed from both ends of UTF-8 text.
std::string_view trim_ws(std::string_view text);
bool is_blank(std::string_view text);
// The text with every white-space character removed wherever it stands.
std::string remove_ws(std::string_view text);

// The first line of a text: up to the first line feed, a carriage return before it
// dropped, trimmed of white space. An absent text gives the empty text.
std::string first_line(const std::string* text);

bool is_valid_utf8(std::string_view text);

// Equal but for the case of ASCII letters: how header names and the like compare.
bool ascii_iequals(std::string_view a, std::string_view b);

// Unicode lower case (each character's simple mapping); bytes that are not UTF-8 stay.
std::string lower_case(std::string_view text);

// Text joined with " · ", the separator of every detail line.
inline constexpr std::string_view middle_dot_separator = " \u00b7 ";
