#include "common/invariant.hpp"

#include <cstdlib>
#include <iostream>

void broken_invariant(std::string_view what) {
  std::cerr << "quorvel: broken invariant: " << what << std::endl;
  std::abort();
}
