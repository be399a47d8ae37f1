#include "common/clock.hpp"

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}
