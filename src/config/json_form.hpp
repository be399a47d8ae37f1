#pragma once
// The configuration as the page sees it: get_config's reply and save_config's argument.
#include "common/json.hpp"
#include "common/result.hpp"
#include "config/model.hpp"

ordered_json config_to_json(const Config& config);
Result<Config> config_from_json(const json& value);
Result<Account> account_from_json(const json& value);
