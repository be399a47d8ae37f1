#include "tray/bridge_message.hpp"

#include "common/json.hpp"

namespace {

const json* text_member(const json& message, std::string_view key) {
  const json* value = field::optional(message, key);
  return value != nullptr && value->is_string() ? value : nullptr;
}

Result<BridgeBody> read_body(const json& message) {
  const json* type = text_member(message, "type");
  if (type != nullptr && *type == "invoke") {
    const json* command = text_member(message, "command");
    if (command == nullptr) return error("the message names no command");
    const json* args = field::optional(message, "args");
    return BridgeBody{InvokeMessage{command->get<std::string>(), args != nullptr ? to_compact_json(*args) : "{}"}};
  }
  if (type != nullptr && *type == "open") {
    const json* url = text_member(message, "url");
    if (url == nullptr) return error("the message names no link");
    return BridgeBody{OpenMessage{url->get<std::string>()}};
  }
  return error("unknown bridge message");
}

}  // namespace

Result<BridgeMessage> read_bridge_message(std::string_view text) {
  auto message = parse_strict(text);
  if (!message || !message->is_object()) return error("unreadable bridge message");
  const json* id = text_member(*message, "id");
  if (id == nullptr || id->get_ref<const std::string&>().empty()) return error("the message names no call");
  auto body = read_body(*message);
  if (!body) return body.take_error();
  return BridgeMessage{id->get<std::string>(), std::move(body).value()};
}

std::string reply_envelope(const Result<std::string>& reply) {
  if (reply) return "{\"ok\":" + *reply + "}";
  return to_compact_json(json{{"error", reply.error()}});
}

std::string answer_script(std::string_view id, const Result<std::string>& reply) {
  return "window.__quorvel && window.__quorvel.answer(" + to_compact_json(json(id)) + ", " +
         to_compact_json(json(reply_envelope(reply))) + ")";
}
