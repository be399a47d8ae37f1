#include "round_trip.hpp"

#include <cstdio>
#include <cstdlib>

#include "config/json_form.hpp"
#include "config/toml_reader.hpp"
#include "config/toml_writer.hpp"

void expect_toml_round_trip(const Config& config) {
  const auto text = config_to_toml(config);
  if (!text) return;
  const auto back = parse_config_text(*text, "services.toml");
  if (!back) {
    std::fprintf(stderr, "written text does not read back: %s\n%s\n", back.error().c_str(), text->c_str());
    std::abort();
  }
  const auto before = to_compact_json(config_to_json(config));
  const auto after = to_compact_json(config_to_json(*back));
  if (before != after) {
    std::fprintf(stderr, "round trip changed the configuration:\n%s\n%s\n", before.c_str(), after.c_str());
    std::abort();
  }
}
