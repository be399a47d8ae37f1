#pragma once
// The messages of the page's bridge script and the envelope of their replies. The
// script sends {"type":"invoke","command":…,"args":{…}} or {"type":"open","url":…} and
// parses the reply {"ok":value} or {"error":"text"} as data.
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

using BridgeMessage = std::variant<InvokeMessage, OpenMessage>;

Result<BridgeMessage> read_bridge_message(std::string_view text);

// `reply` is a command's JSON text or its error text.
std::string reply_envelope(const Result<std::string>& reply);
