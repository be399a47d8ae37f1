// The strict JSON reader and the page's configuration form on any bytes; a configuration that
// passes validation must survive the trip through services.toml.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.hpp"
#include "config/json_form.hpp"
#include "config/validate.hpp"
#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  (void)account_from_json(*value);
  auto config = config_from_json(*value);
  if (!config) return 0;
  if (validate_config(*config)) expect_toml_round_trip(*config);
  return 0;
}
