#pragma once
// The exact text of "services.toml": a fixed header, the top-level keys, then one table per
// account, project and service.
#include <string>

#include "common/result.hpp"
#include "config/model.hpp"

inline constexpr std::string_view config_file_header =
    "# Managed by quorvel. Tokens live in the OS keychain, never in this file.\n\n";

// The whole file's text, header included, or the text of a value TOML cannot hold (a null
// anywhere, an unsigned integer beyond the signed 64-bit range), or of a configuration
// nested deeper than the reader takes.
Result<std::string> config_to_toml(const Config& config);
