#include "tray/page_assets.hpp"

#include <array>

#include <brotli/decode.h>

namespace {

constexpr std::string_view document_key = "/index.html";

const PageAsset* find_exact(const PageAssets& assets, std::string_view key) {
  for (const auto& asset : assets.entries)
    if (asset.key == key) return &asset;
  return nullptr;
}

}  // namespace

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ico", "image/x-icon"},
  }};
  for (const auto& [extension, type] : types)
    if (key.ends_with(extension)) return type;
  return "application/octet-stream";
}

std::optional<std::string> decompress_asset(const PageAsset& asset) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  std::array<unsigned char, 64 * 1024> chunk{};
  size_t available_in = asset.brotli.size();
  const unsigned char* next_in = asset.brotli.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = chunk.size();
    unsigned char* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

std::optional<ServedAsset> serve_asset(const PageAssets& assets, std::string_view path) {
  const std::string requested = path.empty() ? std::string(document_key) : std::string(path);
  const std::array<std::string, 4> candidates{requested, requested + ".html", requested + "/index.html",
                                              std::string(document_key)};
  for (const auto& key : candidates) {
    const PageAsset* asset = find_exact(assets, key);
    if (asset == nullptr) continue;
    if (auto body = decompress_asset(*asset))
      return ServedAsset{asset->key, content_type_for(asset->key), std::move(*body)};
  }
  return std::nullopt;
}
