#pragma once
#include "common/result.hpp"
#include "config/model.hpp"

// Normalises (interval at least 15, top-level nulls dropped) and checks a configuration
// before it is written; the first rule that fails gives its text.
Status validate_config(Config& config);
