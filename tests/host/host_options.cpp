#include "host_options.hpp"

#include <charconv>
#include <string_view>

namespace {

Result<unsigned short> port_number(std::string_view text) {
  unsigned value = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (fault != std::errc() || end != text.data() + text.size() || value > 65535) {
    return error("--port needs a number from 0 to 65535");
  }
  return static_cast<unsigned short>(value);
}

}  // namespace

Result<HostOptions> parse_host_options(int argc, char** argv) {
  HostOptions options;
  bool have_config_dir = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return error(std::string(name) + " needs a value");
    const std::string value = argv[++i];
    if (name == "--config-dir") {
      options.config_dir = value;
      have_config_dir = true;
    } else if (name == "--port") {
      auto port = port_number(value);
      if (!port) return port.take_error();
      options.port = *port;
    } else if (name == "--api-base") {
      options.api_base = value;
    } else if (name == "--rdap-base") {
      options.rdap_base = value;
    } else if (name == "--secrets" && (value == "memory" || value == "secret-service")) {
      options.secrets = value == "memory" ? SecretsBackend::memory : SecretsBackend::secret_service;
    } else if (name == "--update-endpoint") {
      options.update_endpoint = value;
    } else if (name == "--page-dir") {
      options.page_dir = value;
    } else {
      return error("unknown option " + std::string(name) + " " + value);
    }
  }
  if (!have_config_dir) return error("--config-dir is required");
  return options;
}
