#pragma once
// The page embedded in the program: its built files, Brotli-compressed, keyed by their
// path in the built page ("/index.html", "/assets/index-….css", "/assets/index-….js").
// The table is generated at build time from ui/dist.
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct PageAsset {
  std::string_view key;
  std::span<const unsigned char> brotli;
};

struct PageAssets {
  std::span<const PageAsset> entries;
  // "'sha256-<base64 of a decoded script's SHA-256>'" for each script, in key order and
  // separated by spaces: a source list for a content security policy.
  std::string_view script_hashes;
};

struct ServedAsset {
  std::string_view key;
  std::string_view content_type;
  std::string body;
};

// The generated table, and the bridge script the web view adds to every document of our
// own page before the page's script runs.
const PageAssets& embedded_page();
std::string_view bridge_script();

// The content type of a key, by its extension.
std::string_view content_type_for(std::string_view key);

// The decompressed bytes; none when they do not decode.
std::optional<std::string> decompress_asset(const PageAsset& asset);

// Serves a request path: the path itself (empty means "/index.html"), then with ".html"
// appended, then followed by "/index.html", and finally "/index.html". An asset that does
// not decompress counts as missing. None only when even the document does not decode.
std::optional<ServedAsset> serve_asset(const PageAssets& assets, std::string_view path);
