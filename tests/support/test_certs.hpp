#pragma once
// Certificates made at run time for TLS tests: a test CA, leaf certificates it signs
// and self-signed ones, with chosen names and validity. Keys are EC P-256.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct TestCert {
  std::string cert_pem;
  std::string key_pem;
};

struct CertSpec {
  std::string common_name = "quorvel test";
  // Subject alternative names.
  std::vector<std::string> dns_names;
  std::vector<std::string> ip_addresses;
  // Validity in Unix seconds.
  std::int64_t not_before = 0;
  std::int64_t not_after = 0;
};

// Now plus or minus whole days, in Unix seconds.
std::int64_t days_from_now(std::int64_t days);

// A CA valid from a day ago for ten years unless the given CertSpec says otherwise.
TestCert make_ca(CertSpec spec = {});
TestCert make_leaf(const TestCert& ca, CertSpec spec);
TestCert make_self_signed(CertSpec spec);
// A leaf for "localhost" and 127.0.0.1, valid from a day ago for a year.
CertSpec loopback_spec();

void write_pem(const std::filesystem::path& path, const std::string& pem);

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
