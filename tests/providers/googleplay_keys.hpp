#pragma once
// Service-account key files for the Google Play tests.
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "fixtures.hpp"

// The documented key file with this address and private key, and the token endpoint when
// given (none: the key names none).
inline std::string key_file(const std::string& email, const std::string& private_key,
                            std::optional<std::string> token_uri = std::nullopt) {
  auto key = ordered_json::parse(read_fixture("googleplay/service_account.json"));
  key["client_email"] = email;
  key["private_key"] = private_key;
  if (token_uri) key["token_uri"] = *token_uri;
  else key.erase("token_uri");
  return key.dump(2);
}

// The process keeps its access tokens for the whole run, so every test has a service
// account of its own.
inline std::string own_email(std::string_view suffix = "") {
  return std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + std::string(suffix) +
         "@example-project.iam.gserviceaccount.com";
}
