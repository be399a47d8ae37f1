#pragma once
// The self-update settings of the application context.
#include <chrono>
#include <string>

struct UpdateSettings {
  // The update manifest, "latest.json" on the download server.
  std::string endpoint;
  // The Base64 text of the minisign public-key file that signs every package.
  std::string pubkey;
  // The running version, a semantic version.
  std::string version;
  // The manifest's key for this platform's package, such as "linux-x86_64".
  std::string target;
  // How long the update server may send nothing before a check or a download gives up on
  // it: a minute, far past any pause of a server that still answers.
  std::chrono::seconds stall_limit{60};
};

// The settings this build was made with: the package version and the CMake cache
// variables QUORVEL_UPDATE_ENDPOINT and QUORVEL_UPDATE_PUBKEY (empty in a build made
// without a key: see `make_updater`).
UpdateSettings built_in_update_settings();
