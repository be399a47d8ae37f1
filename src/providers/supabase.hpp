#pragma once
// Supabase: the status of a project as the Management API reports it, and (for connecting
// an account and picking items) the projects a token can read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "config/level.hpp"
#include "providers/descriptor.hpp"

namespace supabase {

extern const ProviderDescriptor descriptor;

struct Project {
  std::string id;   // empty when the reply has none
  std::string ref;  // empty when the reply has none
  std::string name;
  std::optional<std::string> status;
};

// Reads one project: an object, or an array of its four values in this order. `id` and
// `ref` may be left out but never null; `name` is required; throws JsonFault.
Project read_project(const json& value);

Level status_level(std::string_view status);

// Reads `project_ref` (item); every later failure is an outcome of level unknown that
// keeps the project's dashboard link.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// Every project the token can read, in Supabase's order (one reply, no paging).
asio::awaitable<Result<std::vector<Project>>> list_projects(const RemoteContext& context, const std::string& token);

// One row per project: its reference (its id when the reference is empty) and its status
// in lower case with blanks.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// One candidate with an empty key once the token has proved it can list projects.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace supabase
