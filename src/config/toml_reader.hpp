#pragma once
// Reading the text of "services.toml" into the model.
#include <string_view>

#include "common/result.hpp"
#include "config/model.hpp"

// The configuration a whole file's bytes hold. Text that is not UTF-8 gives "stream did not
// contain valid UTF-8"; any other fault gives `path`, ": " and a report with the line, the
// column, that line's text (a window of it when it is long) and the fault. A leading UTF-8
// byte-order mark is skipped. A text larger than `max_config_bytes` or nested deeper than
// `max_toml_depth` is refused before the TOML library sees it.
Result<Config> parse_config_text(std::string_view bytes, std::string_view path);
