#include "providers/settings.hpp"

#include "common/text.hpp"

std::optional<std::string> setting_str(const Settings& settings, std::string_view key) {
  const auto found = settings.find(std::string(key));
  if (found == settings.end() || !found->second.is_string()) return std::nullopt;
  const auto& text = found->second.get_ref<const std::string&>();
  if (is_blank(text)) return std::nullopt;
  return text;
}

Result<std::string> require_setting(const Settings& settings, std::string_view key) {
  if (auto text = setting_str(settings, key)) return std::move(*text);
  return error(std::string(key) + " is missing");
}

std::optional<std::uint64_t> setting_u64(const Settings& settings, std::string_view key) {
  const auto found = settings.find(std::string(key));
  if (found == settings.end()) return std::nullopt;
  const auto& value = found->second;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}
