#pragma once
// Neon: a project judged by the latest operation Neon ran on it, and (for connecting an
// account and picking items) the projects a token can read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "config/level.hpp"
#include "providers/descriptor.hpp"

namespace neon {

extern const ProviderDescriptor descriptor;

struct Operation {
  std::string action;
  std::string status;
};

struct Operations {
  std::vector<Operation> operations;
};

struct Project {
  std::string id;
  std::string name;
  std::optional<std::string> region_id;
};

struct Projects {
  std::vector<Project> projects;
};

// Read an operation list reply and a project list reply; throw JsonFault.
Operations read_operations(const json& value);
Projects read_projects(const json& value);

Level status_level(std::string_view status);

// Level and detail of a project's operations, newest first: the first one counts.
CheckOutcome operations_result(const std::vector<Operation>& operations);

// Reads `project_id` (item); every later failure is an outcome of level unknown that
// keeps the project's console link.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The first 100 projects the token can read, in Neon's order, with their region.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// One candidate with an empty key once the token has proved it can list projects.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace neon
