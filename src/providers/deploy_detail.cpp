#include "providers/deploy_detail.hpp"

#include <algorithm>

#include "common/text.hpp"

std::string deploy_detail_line(std::initializer_list<std::string_view> parts) {
  std::string line;
  for (const auto part : parts) {
    if (part.empty()) continue;
    if (!line.empty()) line += middle_dot_separator;
    line += part;
  }
  return line;
}

std::string underscores_to_blanks(std::string_view word) {
  std::string shown(word);
  std::replace(shown.begin(), shown.end(), '_', ' ');
  return shown;
}

Level level_of(StateLevels table, std::string_view word) {
  for (const auto& [known, level] : table)
    if (known == word) return level;
  return Level::unknown;
}
