#include "updates/settings.hpp"

namespace {

constexpr const char* architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
#error "no update package name for this architecture"
#endif
}

}  // namespace

UpdateSettings built_in_update_settings() {
  return UpdateSettings{
      .endpoint = QUORVEL_UPDATE_ENDPOINT,
      .pubkey = QUORVEL_UPDATE_PUBKEY,
      .version = QUORVEL_VERSION,
      .target = std::string("linux-") + architecture(),
  };
}
