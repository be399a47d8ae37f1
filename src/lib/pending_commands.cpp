// Stand-ins for the commands whose bodies are not part of the program yet: each replies
// that it is not available. Delete a command's stand-in here when its body lands.
#include "lib/remote_commands.hpp"
#include "lib/update_commands.hpp"

asio::awaitable<Result<std::string>> list_remote_command(AppContext&, std::string) {
  co_return error("list_remote is not available yet");
}

asio::awaitable<Result<std::string>> discover_command(AppContext&, std::string, std::string, json) {
  co_return error("discover is not available yet");
}

asio::awaitable<Result<std::string>> check_update_command(AppContext&) {
  co_return error("check_update is not available yet");
}

asio::awaitable<Status> install_update_command(AppContext&) {
  co_return error("install_update is not available yet");
}
