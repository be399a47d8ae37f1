#include "tray/links.hpp"

#include <gtest/gtest.h>

namespace {

TEST(OpenableLink, AdmitsWebMailAndPhoneLinksOnly) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://github.com/org/repo/actions", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:ops@example.com", true},
      {"tel:+33123456789", true},
      {"file:///etc/passwd", false},
      {"/home/user/script.sh", false},
      {"javascript:alert(1)", false},
      {"quorvel://app/index.html", false},
      {"smb://server/share", false},
      {"https:", false},
      {"https://", false},
      {"httpx://example.com", false},
      {" https://example.com", false},
      {"https://example.com/\n--flag", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const Status s = check_openable_link(c.url);
    EXPECT_EQ(s.ok(), c.allowed) << c.url;
    if (!s.ok()) {
      EXPECT_EQ(s.error(), "only http, https, mailto and tel links can be opened");
    }
  }
}

}  // namespace
