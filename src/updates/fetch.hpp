#pragma once
// The update facility's own HTTP client: one blocking GET with libcurl, run on the
// runtime's blocking pool. No time-out and no proxy settings of its own; redirects are
// followed (http and https only).
#include <string>

struct Fetched {
  // 0 when no response arrived; `failure` then says why.
  long status = 0;
  // The reason phrase of the final status line (empty when the server sent none).
  std::string reason;
  std::string body;
  std::string failure;
};

// `accept` replaces curl's "*/*" when it is not empty.
Fetched fetch(const std::string& url, const std::string& accept, const std::string& user_agent);
