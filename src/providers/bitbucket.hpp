#pragma once
// Bitbucket Pipelines: the pipeline records and the check of a repository's newest
// pipeline, optionally the newest of one branch.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "providers/descriptor.hpp"

namespace bitbucket {

extern const ProviderDescriptor descriptor;

struct Named {
  std::string name;
};

struct State {
  std::string name;
  std::optional<Named> result;
  std::optional<Named> stage;
};

struct Target {
  std::optional<std::string> ref_name;
};

struct Pipeline {
  std::uint64_t build_number = 0;
  State state;
  std::optional<Target> target;
};

struct Repository {
  std::string slug;
  std::string name;
};

// One page of a list reply; other keys of the page (size, next) are skipped.
template <class T>
struct Page {
  std::vector<T> values;
};

template <class ReadItem>
auto read_page(const json& value, ReadItem read_item) -> Page<decltype(read_item(value))> {
  Page<decltype(read_item(value))> page;
  for (const json& item : field::array(field::required(field::object(value), "values")))
    page.values.push_back(read_item(item));
  return page;
}

// Reads one pipeline of the pipelines reply; throws JsonFault.
Pipeline read_pipeline(const json& value);

// Reads `workspace` (account), `repo`, then `branch` (item); every later failure is an
// outcome of level unknown with the pipelines page as link.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The workspace's repositories, the most recently updated first: one page of 100.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// The form's workspace, once the token has proved it can read its repositories.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace bitbucket
