#include "common/invariant.hpp"

#include <cstdlib>
#include <string>

#include "common/log.hpp"

void broken_invariant(std::string_view what) {
  standard_error().write("broken invariant: " + std::string(what));
  std::abort();
}
