#pragma once
// The configuration model: what "services.toml" holds. Plain values; records refer to
// each other by id only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

// Every key of an account or item besides its fixed fields, ordered by the keys' bytes
// (std::string compares as unsigned bytes). Values may be null until validation.
using Settings = std::map<std::string, json>;

struct Account {
  std::string id;
  std::string name;
  std::string kind;
  Settings settings;
};

struct Project {
  std::string id;
  std::string name;
};

struct Service {
  std::string name;
  std::string project;
  std::string kind;
  std::optional<std::string> account;
  Settings settings;
};

struct Config {
  std::uint64_t interval_secs = 60;
  bool notifications = true;
  std::vector<Account> account;
  std::vector<Project> project;
  std::vector<Service> service;
};

// The first account whose id equals the service's account, or none.
const Account* find_account(const Config& config, const Service& service);
