#pragma once
// Test keys and signatures made with the minisign tool, and small file helpers.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include "test_certs.hpp"

extern char** environ;

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// Runs a tool with an argument vector, its output discarded; answers its exit status.
inline int run_tool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A minisign key pair without a password, made in `dir`.
struct TestKey {
  std::filesystem::path secret;
  // The Base64 text of the public-key file, as the update settings hold it.
  std::string pubkey;
};

inline TestKey make_key(const std::filesystem::path& dir, const std::string& name) {
  const auto pub = dir / (name + ".pub");
  const auto sec = dir / (name + ".key");
  EXPECT_EQ(run_tool({"minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()}), 0);
  return {sec, base64(read_file(pub))};
}

// Signs `file` and answers the Base64 text of its signature file. `legacy` makes an
// "Ed" signature over the data itself instead of over its hash.
inline std::string sign(const TestKey& key, const std::filesystem::path& file, const std::string& comment,
                        bool legacy = false) {
  std::vector<std::string> args{"minisign", "-S", "-s", key.secret.string(), "-m", file.string(), "-t", comment};
  if (legacy) args.push_back("-l");
  EXPECT_EQ(run_tool(args), 0);
  const auto signature_file = file.string() + ".minisig";
  std::string text = read_file(signature_file);
  std::filesystem::remove(signature_file);
  return base64(text);
}

// Replaces the trusted comment line of a Base64 signature file.
inline std::string with_trusted_comment(const std::string& signature, const std::string& comment) {
  std::string text(signature.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), signature.data(), signature.size(),
                    nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  text.resize(length);
  const auto start = text.find("trusted comment: ", text.find('\n'));
  const auto end = text.find('\n', start);
  return base64(text.replace(start, end - start, "trusted comment: " + comment));
}
