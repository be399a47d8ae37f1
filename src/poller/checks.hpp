#pragma once
// Running one cycle's checks: eight at a time through an ordered buffer, reusing recent
// results where the kind allows it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "config/model.hpp"
#include "poller/reuse.hpp"
#include "providers/check.hpp"

// Checks one item; the poller's is check_service with the poller's own client.
using CheckFn = std::function<asio::awaitable<Result<CheckOutcome>>(const Service&, const Account*)>;

inline constexpr std::size_t checks_at_once = 8;

// Unix seconds now, 0 for a clock before 1970.
std::uint64_t unix_now(const Clock& clock);

// One result per service of `config`, in configuration order. An item is started only
// while fewer than eight are started and not yet taken, and results are taken strictly
// in order, so a fast item waits in the buffer behind a slow earlier one. The checks run
// as concurrent operations of the calling coroutine, which must run on an executor that
// runs one handler at a time. `ids` runs parallel to config.service.
asio::awaitable<std::vector<TimedOutcome>> run_checks(const Config& config, const std::vector<std::string>& ids,
                                                      const ResultCache& cache, std::uint64_t now, const CheckFn& check,
                                                      const Clock& clock);
