#pragma once
#include "config/model.hpp"

// Aborts unless the configuration, written as services.toml, reads back the same; a value
// TOML cannot hold (a null, an unsigned integer past the signed range) is skipped.
void expect_toml_round_trip(const Config& config);
