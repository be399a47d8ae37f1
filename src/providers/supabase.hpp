#pragma once
// Supabase: the status of a project as the Management API reports it.
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "config/level.hpp"
#include "providers/check.hpp"

namespace supabase {

struct Project {
  std::string id;   // empty when the reply has none
  std::string ref;  // empty when the reply has none
  std::string name;
  std::optional<std::string> status;
};

// Reads one project: an object, or an array of its four values in this order. `id` and
// `ref` may be left out but never null; `name` is required; throws JsonFault.
Project read_supabase_project(const json& value);

Level supabase_level(std::string_view status);

// Reads `project_ref` (item); every later failure is an outcome of level unknown that
// keeps the project's dashboard link.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

}  // namespace supabase
