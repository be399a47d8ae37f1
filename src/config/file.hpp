#pragma once
// "services.toml": where it lives, reading it and writing it.
#include <filesystem>

#include "common/result.hpp"
#include "config/model.hpp"

inline constexpr const char* app_identifier = "fr.tramwik.quorvel";

// $XDG_CONFIG_HOME (default ~/.config) joined with the application identifier.
Result<std::filesystem::path> app_config_dir();
// The folder joined with "services.toml".
std::filesystem::path config_path(const std::filesystem::path& config_dir);

// The configuration in config_dir, the defaults when the file or its folder is missing,
// or an error text. Never writes, never validates.
Result<Config> load_config(const std::filesystem::path& config_dir);
// Writes the whole file atomically, creating the folder when needed.
Status write_config(const std::filesystem::path& config_dir, const Config& config);
