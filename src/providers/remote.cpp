#include "providers/remote.hpp"

#include <algorithm>

#include "common/invariant.hpp"

namespace {

const std::string* find_value(const RemoteInput& input, std::string_view key) {
  const auto found =
      std::find_if(input.values.begin(), input.values.end(), [&](const auto& entry) { return entry.first == key; });
  return found == input.values.end() ? nullptr : &found->second;
}

}  // namespace

const std::string& RemoteInput::value(std::string_view key) const {
  if (const auto* found = find_value(*this, key)) return *found;
  broken_invariant("no value " + std::string(key) + " was read for this provider");
}

std::optional<std::string> RemoteInput::optional(std::string_view key) const {
  if (const auto* found = find_value(*this, key)) return *found;
  return std::nullopt;
}
