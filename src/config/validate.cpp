#include "config/validate.hpp"

#include <string_view>

#include "common/text.hpp"
#include "config/status.hpp"
#include "net/url.hpp"

namespace {

constexpr std::uint64_t shortest_interval = 15;

// True when `text` starts with `prefix` and ends there or goes on with one of `next`.
bool starts_with_then(std::string_view text, std::string_view prefix, std::string_view next) {
  if (!text.starts_with(prefix)) return false;
  return text.size() == prefix.size() || next.find(text[prefix.size()]) != std::string_view::npos;
}

// A token goes to an account's host: anywhere over TLS, or in clear text only to this machine.
// The loopback forms are checked on the text and again on the host the URL parser finds, so a
// user name ("http://localhost:x@elsewhere") cannot smuggle in another host.
bool host_accepted(std::string_view host) {
  if (host.starts_with("https://")) return true;
  for (const auto name : loopback_hosts) {
    if (!starts_with_then(host, "http://" + std::string(name), "/:")) continue;
    const CurlUrl url = parse_url(std::string(host));
    return url && url_part(*url, CURLUPART_HOST) == name;
  }
  return false;
}

Status check_account(Account& account) {
  if (is_blank(account.name)) return error("every account needs a name");
  drop_null_settings(account.settings);
  const auto host = account.settings.find("host");
  if (host != account.settings.end() && host->second.is_string()) {
    const auto& text = host->second.get_ref<const std::string&>();
    if (!is_blank(text) && !host_accepted(trim_ws(text)))
      return error(account.name + ": the host must start with https://");
  }
  return done();
}

bool url_accepted(const Settings& settings) {
  const auto url = settings.find("url");
  if (url == settings.end() || !url->second.is_string()) return false;
  const auto& text = url->second.get_ref<const std::string&>();
  return !is_blank(text) && (text.starts_with("http://") || text.starts_with("https://"));
}

Status check_item(const Config& config, Service& service) {
  if (is_blank(service.name)) return error("every item needs a name");
  const bool has_project = std::any_of(config.project.begin(), config.project.end(),
                                       [&](const Project& p) { return p.id == service.project; });
  if (!has_project) return error(service.name + ": its project no longer exists");
  drop_null_settings(service.settings);
  if (service.account) {
    const auto* account = find_account(config, service);
    if (account == nullptr) return error(service.name + ": its account no longer exists");
    if (account->kind != service.kind) return error(service.name + ": it doesn't belong to that account");
  }
  if (service.kind == "http" && !url_accepted(service.settings))
    return error(service.name + ": the URL must start with http:// or https://");
  return done();
}

}  // namespace

Status validate_config(Config& config) {
  if (config.interval_secs < shortest_interval) config.interval_secs = shortest_interval;
  for (auto& account : config.account)
    if (auto checked = check_account(account); !checked) return checked;
  for (const auto& project : config.project)
    if (is_blank(project.name)) return error("every project needs a name");
  for (auto& service : config.service)
    if (auto checked = check_item(config, service); !checked) return checked;
  return done();
}
