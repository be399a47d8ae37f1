#include "updates/fetch.hpp"

#include <memory>
#include <string_view>

#include <curl/curl.h>

#include "common/text.hpp"

namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<Fetched*>(out)->body.append(data, size * count);
  return size * count;
}

// Keeps the reason phrase of the last status line: interim and redirect heads come first.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* out) {
  const std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    const auto code = line.find(' ');
    const auto reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    static_cast<Fetched*>(out)->reason =
        std::string(reason == std::string_view::npos ? std::string_view() : trim_ws(line.substr(reason + 1)));
  }
  return size * count;
}

}  // namespace

Fetched fetch(const std::string& url, const std::string& accept, const std::string& user_agent) {
  Fetched out;
  std::unique_ptr<CURLU, UrlDeleter> address(curl_url());
  // No scheme guessing: an address without one is refused rather than taken as http.
  if (!address || curl_url_set(address.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    out.failure = "the address \"" + url + "\" is not a valid URL";
    return out;
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    out.failure = "the HTTP client could not be created";
    return out;
  }
  std::unique_ptr<curl_slist, ListDeleter> headers;
  if (!accept.empty()) headers.reset(curl_slist_append(nullptr, ("Accept: " + accept).c_str()));
  char message[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_CURLU, address.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &out);
  if (const auto code = curl_easy_perform(h); code != CURLE_OK) {
    out = Fetched{};
    out.failure = message[0] != '\0' ? message : curl_easy_strerror(code);
    return out;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  return out;
}
