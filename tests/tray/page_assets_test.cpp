#include "tray/page_assets.hpp"

#include <array>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace {

const PageAsset* find_key(std::string_view key) {
  for (const auto& asset : embedded_page().entries)
    if (asset.key == key) return &asset;
  return nullptr;
}

std::string decoded(std::string_view key) {
  const PageAsset* asset = find_key(key);
  if (asset == nullptr) return {};
  return decompress_asset(*asset).value_or("");
}

std::string script_key() {
  for (const auto& asset : embedded_page().entries)
    if (content_type_for(asset.key) == "text/javascript") return std::string(asset.key);
  return {};
}

std::string csp_hash(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::array<unsigned char, 64> text{};
  EVP_EncodeBlock(text.data(), digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(text.data())) + "'";
}

TEST(EmbeddedPage, HoldsTheDocumentOneScriptAndOneStyleSheet) {
  const auto& entries = embedded_page().entries;
  ASSERT_EQ(entries.size(), 3u);
  const std::regex built(R"re(/assets/index-[A-Za-z0-9_-]+\.(js|css))re");
  size_t documents = 0, scripts = 0, styles = 0;
  for (const auto& asset : entries) {
    ASSERT_TRUE(decompress_asset(asset)) << asset.key;
    const auto type = content_type_for(asset.key);
    documents += asset.key == "/index.html";
    scripts += type == "text/javascript" && std::regex_match(std::string(asset.key), built);
    styles += type == "text/css" && std::regex_match(std::string(asset.key), built);
  }
  EXPECT_EQ(documents, 1u);
  EXPECT_EQ(scripts, 1u);
  EXPECT_EQ(styles, 1u);
}

TEST(EmbeddedPage, EveryAddressInTheDocumentResolvesToAnAsset) {
  const std::string document = decoded("/index.html");
  EXPECT_NE(document.find("<title>quorvel</title>"), std::string::npos);
  const std::regex reference(R"re((?:src|href)="([^"]*)")re");
  int found = 0;
  for (auto it = std::sregex_iterator(document.begin(), document.end(), reference); it != std::sregex_iterator();
       ++it, ++found)
    EXPECT_NE(find_key((*it)[1].str()), nullptr) << (*it)[1].str();
  EXPECT_EQ(found, 2);
}

TEST(EmbeddedPage, StoredScriptHashIsTheDecodedScriptsHash) {
  const std::string script = decoded(script_key());
  ASSERT_FALSE(script.empty());
  EXPECT_EQ(embedded_page().script_hashes, csp_hash(script));
}

TEST(EmbeddedPage, BridgeScriptDefinesThePagesEntryPoint) {
  EXPECT_NE(bridge_script().find("__quorvel"), std::string_view::npos);
  EXPECT_NE(bridge_script().find("messageHandlers.quorvel"), std::string_view::npos);
}

TEST(ServeAsset, FallsBackToTheDocument) {
  const std::string script = script_key();
  const struct {
    std::string path;
    std::string key;
    std::string type;
  } cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {script, script, "text/javascript"},
      {"/settings", "/index.html", "text/html"},
      {"/assets/missing.js", "/index.html", "text/html"},
      {"/../../etc/passwd", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    const auto served = serve_asset(embedded_page(), c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
    EXPECT_EQ(served->body, decoded(c.key)) << c.path;
  }
}

// A table of our own, reusing the real document's compressed bytes, for the fallbacks the
// built page does not exercise.
TEST(ServeAsset, TriesHtmlThenIndexThenTheDocumentAndSkipsBrokenAssets) {
  const auto good = find_key("/index.html")->brotli;
  static constexpr std::array<unsigned char, 4> garbage{0xff, 0x00, 0x12, 0x34};
  const std::array<PageAsset, 5> entries{{
      {"/about.html", good},
      {"/docs/index.html", good},
      {"/broken.js", garbage},
      {"/broken.html", garbage},
      {"/index.html", good},
  }};
  const PageAssets table{entries, ""};
  const struct {
    const char* path;
    const char* key;
  } cases[] = {
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/broken.js", "/index.html"},
      {"/broken", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto served = serve_asset(table, c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
  }

  const std::array<PageAsset, 1> only_broken{{{"/index.html", garbage}}};
  EXPECT_FALSE(serve_asset(PageAssets{only_broken, ""}, "/"));
}

TEST(ServeAsset, TruncatedStreamDoesNotDecode) {
  const auto good = find_key("/index.html")->brotli;
  const PageAsset cut{"/index.html", good.first(good.size() / 2)};
  EXPECT_FALSE(decompress_asset(cut));
}

}  // namespace
