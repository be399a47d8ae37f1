#pragma once
// The update manifest, "latest.json":
//   {"version": "0.2.0", "notes": "…" | null,
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<Base64 of the .minisig file>"}}}
// Other members are ignored.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "updates/semver.hpp"

// An update the manifest offers: what the page is told (version, notes) and what the
// install step needs (package address and signature).
struct Update {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

// The update for `target` when the manifest's version is newer than `current`; none
// when it is not.
Result<std::optional<Update>> read_manifest(std::string_view text, const SemVer& current, const std::string& target);
