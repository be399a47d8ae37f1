#pragma once
// The website check: one GET of a configured address, judged by its status.
#include <asio/awaitable.hpp>

#include "providers/descriptor.hpp"

extern const ProviderDescriptor website_descriptor;

asio::awaitable<Result<CheckOutcome>> check_website(const CheckContext& context, const Settings& settings);
