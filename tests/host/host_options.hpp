#pragma once
// The test host's command line.
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

enum class SecretsBackend { memory, secret_service };

struct HostOptions {
  std::filesystem::path config_dir;
  unsigned short port = 0;
  std::optional<std::string> api_base;
  std::optional<std::string> rdap_base;
  SecretsBackend secrets = SecretsBackend::memory;
  std::optional<std::filesystem::path> page_dir;
  // The update manifest's address; by default a loopback port nothing answers on, so the
  // update commands never reach out: each check fails as against a server that is down.
  std::string update_endpoint = "http://127.0.0.1:9/latest.json";
};

Result<HostOptions> parse_host_options(int argc, char** argv);

inline constexpr const char* host_usage =
    "usage: quorvel_test_host --config-dir DIR [--port N] [--api-base URL] [--rdap-base URL]\n"
    "                         [--secrets memory|secret-service] [--page-dir DIR]\n"
    "                         [--update-endpoint URL]\n";
