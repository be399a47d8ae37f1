#pragma once
// The configuration as the page sees it: get_config's reply and save_config's argument.
// Settings stand as plain members of their record, beside its fixed fields.
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "config/model.hpp"

ordered_json config_to_json(const Config& config);

// Readers of the page's JSON. An object or an array of up to five elements (interval_secs,
// notifications, account, project, service) for the whole configuration; missing members
// take their defaults. The first fault is the whole read's error text.
Result<Config> config_from_json(const json& value);
Result<Account> account_from_json(const json& value);
Result<std::vector<Account>> read_accounts(const json& value);
Result<std::vector<Project>> read_projects(const json& value);
Result<std::vector<Service>> read_services(const json& value);
