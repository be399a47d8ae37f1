#include "tray/theme.hpp"

#include "common/text.hpp"

namespace {

bool named_dark(std::string_view name) {
  constexpr std::string_view dark_suffix = "-dark";
  return name.size() >= dark_suffix.size() && ascii_iequals(name.substr(name.size() - dark_suffix.size()), dark_suffix);
}

}  // namespace

bool theme_is_dark(const ThemeSettings& settings) {
  const auto colon = settings.theme_override.find(':');
  const bool dark_variant = colon != std::string_view::npos && settings.theme_override.substr(colon + 1) == "dark";
  return settings.prefers_dark || dark_variant || named_dark(settings.theme_name) ||
         named_dark(settings.theme_override.substr(0, colon));
}
