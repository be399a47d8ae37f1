#include "tray/links.hpp"

#include <array>

#include "common/text.hpp"

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view head) {
  return ascii_iequals(text.substr(0, head.size()), head);
}

bool has_control_character(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

Status check_openable_link(std::string_view url) {
  static constexpr std::array<std::string_view, 4> allowed{"http://", "https://", "mailto:", "tel:"};
  if (!has_control_character(url))
    for (auto head : allowed)
      if (starts_with_ignoring_case(url, head) && url.size() > head.size()) return done();
  return error("only http, https, mailto and tel links can be opened");
}
