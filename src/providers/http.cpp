#include "providers/http.hpp"

#include <chrono>
#include <cstdint>
#include <string>

#include "common/text.hpp"
#include "net/http_client.hpp"
#include "providers/settings.hpp"

asio::awaitable<Result<CheckOutcome>> check_website(const CheckContext& context, const Settings& settings) {
  // Only the low 16 bits of the expected status take part, as a status code has no more.
  const auto expect = setting_u64(settings, "expect");
  auto url = require_setting(settings, "url");
  if (!url) co_return url.take_error();

  HttpRequest request;
  request.url = *url;
  request.head_only = true;
  const auto start = context.clock.steady_now();
  const auto response = co_await context.http.send(std::move(request));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(context.clock.steady_now() - start);

  if (response.status == 0) co_return CheckOutcome{Level::fail, response.timed_out ? "timed out" : "unreachable", *url};
  const bool up = expect ? static_cast<std::uint16_t>(*expect) == response.status
                         : response.status >= 200 && response.status <= 299;
  // Plain concatenation: a format call here costs as much as the rest of the check's own work.
  std::string detail = std::to_string(response.status);
  detail.append(middle_dot_separator).append(std::to_string(elapsed.count())).append(" ms");
  co_return CheckOutcome{up ? Level::ok : Level::fail, std::move(detail), *url};
}

const ProviderDescriptor website_descriptor{
    .kind = "http", .name = "Website or API", .accountless_check = &check_website};
