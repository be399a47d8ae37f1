#include "tray/bridge_message.hpp"

#include "common/json.hpp"

namespace {

const json* text_member(const json& message, std::string_view key) {
  const json* value = field::optional(message, key);
  return value != nullptr && value->is_string() ? value : nullptr;
}

}  // namespace

Result<BridgeMessage> read_bridge_message(std::string_view text) {
  auto message = parse_strict(text);
  if (!message || !message->is_object()) return error("unreadable bridge message");
  const json* type = text_member(*message, "type");
  if (type != nullptr && *type == "invoke") {
    const json* command = text_member(*message, "command");
    if (command == nullptr) return error("the message names no command");
    const json* args = field::optional(*message, "args");
    return BridgeMessage{InvokeMessage{command->get<std::string>(), args != nullptr ? to_compact_json(*args) : "{}"}};
  }
  if (type != nullptr && *type == "open") {
    const json* url = text_member(*message, "url");
    if (url == nullptr) return error("the message names no link");
    return BridgeMessage{OpenMessage{url->get<std::string>()}};
  }
  return error("unknown bridge message");
}

std::string reply_envelope(const Result<std::string>& reply) {
  if (reply) return "{\"ok\":" + *reply + "}";
  return to_compact_json(json{{"error", reply.error()}});
}
