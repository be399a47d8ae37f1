#include "fixtures.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

std::string read_fixture(const std::filesystem::path& relative) {
  const auto path = std::filesystem::path(QUORVEL_FIXTURES) / relative;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
