#pragma once
// The messages of the page's bridge script and their answers. The script sends
// {"type":"invoke","id":…,"command":…,"args":{…}} or {"type":"open","id":…,"url":…}; each
// is answered by running the script's `answer` in the page with the message's id and the
// envelope {"ok":value} or {"error":"text"}, which the script parses as data.
#include <string>
#include <string_view>
#include <variant>

#include "common/result.hpp"

struct InvokeMessage {
  std::string command;
  // The arguments object as compact JSON; "{}" when the page sent none.
  std::string args_json;
};

struct OpenMessage {
  std::string url;
};

using BridgeBody = std::variant<InvokeMessage, OpenMessage>;

struct BridgeMessage {
  // The call the answer settles, as the script named it.
  std::string id;
  BridgeBody body;
};

Result<BridgeMessage> read_bridge_message(std::string_view text);

// `reply` is a command's JSON text or its error text.
std::string reply_envelope(const Result<std::string>& reply);

// The script that hands `reply` to the call `id` in the page: the id and the envelope go in
// as JSON string literals, never as code.
std::string answer_script(std::string_view id, const Result<std::string>& reply);
