#pragma once
// Neon: a project judged by the latest operation Neon ran on it.
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "config/level.hpp"
#include "providers/check.hpp"

namespace neon {

struct Operation {
  std::string action;
  std::string status;
};

struct Operations {
  std::vector<Operation> operations;
};

// Reads an operation list reply; throws JsonFault.
Operations read_operations(const json& value);

Level neon_level(std::string_view status);

// Level and detail of a project's operations, newest first: the first one counts.
CheckOutcome operations_result(const std::vector<Operation>& operations);

// Reads `project_id` (item); every later failure is an outcome of level unknown that
// keeps the project's console link.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

}  // namespace neon
