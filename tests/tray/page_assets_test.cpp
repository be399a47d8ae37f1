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

TEST(EmbeddedPage, HoldsTheDocumentItsStyleSheetAndItsScripts) {
  const auto& entries = embedded_page().entries;
  size_t documents = 0, scripts = 0, styles = 0;
  for (const auto& asset : entries) {
    ASSERT_TRUE(decompress_asset(asset)) << asset.key;
    const auto type = content_type_for(asset.key);
    documents += type == "text/html";
    scripts += type == "text/javascript";
    styles += type == "text/css";
  }
  EXPECT_EQ(documents, 1u);
  EXPECT_EQ(styles, 1u);
  EXPECT_GE(scripts, 1u);
  EXPECT_EQ(documents + styles + scripts, entries.size());
  EXPECT_NE(find_key("/index.html"), nullptr);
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

// The settings are a script the first one imports when they open: the web view asks the
// scheme for it beside the first, and gets it, not the document that stands in for
// unknown paths.
TEST(EmbeddedPage, EveryScriptAScriptImportsIsServed) {
  const std::regex lazy_import(R"re(import\("\./([^"]+)"\))re");
  int found = 0;
  for (const auto& asset : embedded_page().entries) {
    if (content_type_for(asset.key) != "text/javascript") continue;
    const std::string script = decoded(asset.key);
    const std::string folder(asset.key.substr(0, asset.key.rfind('/') + 1));
    for (auto it = std::sregex_iterator(script.begin(), script.end(), lazy_import); it != std::sregex_iterator();
         ++it, ++found) {
      const std::string path = folder + (*it)[1].str();
      const auto served = serve_asset(embedded_page(), path);
      ASSERT_TRUE(served) << path;
      EXPECT_EQ(served->key, path);
      EXPECT_EQ(served->content_type, "text/javascript") << path;
    }
  }
  EXPECT_GE(found, 1);
}

TEST(EmbeddedPage, StoredScriptHashesAreTheDecodedScriptsHashes) {
  std::string expected;
  for (const auto& asset : embedded_page().entries)
    if (content_type_for(asset.key) == "text/javascript")
      expected += (expected.empty() ? "" : " ") + csp_hash(decoded(asset.key));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(embedded_page().script_hashes, expected);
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
