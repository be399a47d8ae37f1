// Stand-ins for the commands whose bodies are not part of the program yet: each replies
// that it is not available. Delete a command's stand-in here when its body lands.
#include "lib/remote_commands.hpp"

asio::awaitable<Result<std::string>> list_remote_command(AppContext&, std::string) {
  co_return error("list_remote is not available yet");
}

asio::awaitable<Result<std::string>> discover_command(AppContext&, std::string, std::string, json) {
  co_return error("discover is not available yet");
}
