#include "providers/discovery.hpp"

#include <utility>

std::string candidates_json(const std::vector<Candidate>& candidates) {
  ordered_json rows = ordered_json::array();
  for (const auto& candidate : candidates) {
    ordered_json row;
    row["key"] = candidate.key;
    row["name"] = candidate.name;
    rows.push_back(std::move(row));
  }
  return to_compact_json(rows);
}
