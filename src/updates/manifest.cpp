#include "updates/manifest.hpp"

#include "common/json.hpp"

namespace {

struct Package {
  std::string url;
  std::string signature;
};

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<Package> package;
};

Manifest read(const json& value, const std::string& target) {
  field::object(value);
  Manifest manifest{field::text(value, "version"), field::opt_text(value, "notes"), std::nullopt};
  const auto& platforms = field::object(field::required(value, "platforms"));
  if (const auto* package = field::optional(platforms, target)) {
    field::object(*package);
    manifest.package = Package{field::text(*package, "url"), field::text(*package, "signature")};
  }
  return manifest;
}

}  // namespace

Result<std::optional<Update>> read_manifest(std::string_view text, const SemVer& current, const std::string& target) {
  auto manifest = decode(text, [&](const json& value) { return read(value, target); });
  if (!manifest) return error("the manifest is not readable: " + manifest.error());
  const auto version = parse_semver(manifest->version);
  if (!version) return error("the manifest's version \"" + manifest->version + "\" is not a semantic version");
  if (compare_semver(*version, current) <= 0) return std::optional<Update>();
  if (!manifest->package) return error("the manifest has no package for " + target);
  return std::optional<Update>(Update{std::move(manifest->version), std::move(manifest->notes),
                                      std::move(manifest->package->url), std::move(manifest->package->signature)});
}
