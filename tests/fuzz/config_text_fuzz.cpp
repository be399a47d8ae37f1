// The reader of services.toml on any bytes: it must answer a configuration or an error text,
// and what it reads must write back to a file that reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/toml_reader.hpp"
#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto config = parse_config_text(std::string_view(reinterpret_cast<const char*>(data), size), "services.toml");
  if (config) expect_toml_round_trip(*config);
  return 0;
}
