// A light scan of a TOML text that follows only what makes it nest: strings and comments are
// skipped, table headers, dotted keys, arrays and inline tables are counted.
#include "config/toml_limits.hpp"

#include <algorithm>
#include <vector>

namespace {

// Reads the text one byte at a time. Only the byte offset is kept: a line and column are
// worked out for the one place that is reported, so the scan of a good file stays cheap.
struct Cursor {
  std::string_view text;
  std::size_t at = 0;

  bool done() const { return at >= text.size(); }
  char peek(std::size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : '\0'; }
  void step(std::size_t count = 1) { at = std::min(at + count, text.size()); }
};

TextPosition position_at(std::string_view text, std::size_t offset) {
  TextPosition where{1, 1};
  for (const char c : text.substr(0, offset)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') where = {where.line + 1, 1};
    else if ((byte & 0xC0) != 0x80) ++where.column;
  }
  return where;
}

// Moves past the basic or literal string, on one line or several, that begins at the cursor.
// An unterminated one ends with its line or the text; the parser reports it.
void skip_string(Cursor& cursor) {
  const char quote = cursor.peek();
  const bool multi_line = cursor.peek(1) == quote && cursor.peek(2) == quote;
  cursor.step(multi_line ? 3 : 1);
  while (!cursor.done()) {
    const char c = cursor.peek();
    if (c == '\\' && quote == '"') {
      cursor.step(2);
    } else if (!multi_line && (c == quote || c == '\n')) {
      if (c == quote) cursor.step();
      return;
    } else if (multi_line && c == quote && cursor.peek(1) == quote && cursor.peek(2) == quote) {
      cursor.step(3);
      // Up to two more quotes are the string's last characters.
      for (int extra = 0; extra < 2 && cursor.peek() == quote; ++extra) cursor.step();
      return;
    } else {
      cursor.step();
    }
  }
}

void skip_comment(Cursor& cursor) { cursor.at = std::min(cursor.text.find('\n', cursor.at), cursor.text.size()); }

// An open array or inline table, and the level of what stands inside it.
struct Open {
  char bracket;
  std::size_t inside;
};

// What the scan knows at one point of the text.
struct Scan {
  std::vector<Open> open;
  std::size_t table = 0;  // the level of the table the last header opened
  std::size_t level = 0;
  bool in_key = true;
  bool in_header = false;
};

// Takes the character at the cursor into account (without moving past it); false when it
// goes deeper than the limit.
bool take(Scan& scan, Cursor& cursor, std::size_t limit) {
  const char c = cursor.peek();
  if (c == '\n' && scan.open.empty()) {
    scan.level = scan.table;
    scan.in_key = true;
  } else if (scan.in_header) {
    if (c == '.') ++scan.level;
    if (c == ']') {
      scan.table = scan.level;
      scan.in_header = false;
      scan.in_key = false;
    }
  } else if (c == '[' && scan.open.empty() && scan.in_key) {
    scan.in_header = true;
    scan.level = 1;
    if (cursor.peek(1) == '[') {  // an array of tables: the array and its table
      ++scan.level;
      cursor.step();
    }
  } else if (c == '.' && scan.in_key) {
    scan.level += 1;
  } else if (c == '=') {
    scan.in_key = false;
  } else if (c == '[' || c == '{') {
    scan.open.push_back({c, ++scan.level});
    scan.in_key = c == '{';
  } else if ((c == ']' || c == '}') && !scan.open.empty()) {
    scan.level = scan.open.back().inside - 1;
    scan.open.pop_back();
    scan.in_key = false;
  } else if (c == ',' && !scan.open.empty()) {
    scan.level = scan.open.back().inside;
    scan.in_key = scan.open.back().bracket == '{';
  }
  return scan.level <= limit;
}

// The characters that open a string or comment or that take() acts on; any other one
// changes nothing.
bool counts(char c) {
  switch (c) {
    case '"':
    case '\'':
    case '#':
    case '\n':
    case '.':
    case '=':
    case ',':
    case '[':
    case ']':
    case '{':
    case '}': return true;
    default: return false;
  }
}

}  // namespace

std::optional<TextPosition> too_deep(std::string_view text, std::size_t limit) {
  Cursor cursor{text};
  Scan scan;
  while (!cursor.done()) {
    const char c = cursor.peek();
    if (!counts(c)) {
      cursor.step();
    } else if (c == '"' || c == '\'') {
      skip_string(cursor);
    } else if (c == '#') {
      skip_comment(cursor);
    } else {
      const std::size_t at = cursor.at;
      if (!take(scan, cursor, limit)) return position_at(text, at);
      cursor.step();
    }
  }
  return std::nullopt;
}
