#pragma once
// Railway: the latest deployment of one service in one environment of a project, asked
// of Railway's GraphQL API with a project token.
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "providers/check.hpp"
#include "providers/graphql.hpp"

namespace railway {

struct Deployment {
  std::string status;
};

// The check's data: the service's deployments, newest first.
struct LatestData {
  Connection<Deployment> deployments;
};

// Reads the check's `data`; throws JsonFault.
LatestData read_latest_data(const json& value);

}  // namespace railway

// The level of the first deployment's status word and that word in lower case, or
// "no deployments yet" at level unknown. No link.
CheckOutcome railway_result(const std::vector<Edge<railway::Deployment>>& edges);

asio::awaitable<Result<CheckOutcome>> check_railway(const CheckContext& context, const Service& service,
                                                    const Account& account);
