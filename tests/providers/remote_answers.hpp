#pragma once
// A listing's or a discovery's answer as one text for exact comparison: the JSON the page
// would get, or "error: " and the error text.
#include <string>

#include "providers/discovery.hpp"
#include "providers/listing.hpp"
#include "replay_server.hpp"

namespace remote_answers {

inline std::string as_text(const RemoteItems& rows) {
  return rows ? remote_items_json(*rows) : "error: " + rows.error();
}
inline std::string as_text(const Candidates& candidates) {
  return candidates ? candidates_json(*candidates) : "error: " + candidates.error();
}

// A provider's reply and the answer the routine must give for it.
struct AnswerCase {
  const char* name;
  Reply reply;
  std::string answer;
};

}  // namespace remote_answers
