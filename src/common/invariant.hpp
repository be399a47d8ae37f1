#pragma once
// A broken invariant is a bug, not a failure to report: say what broke and stop.
#include <string_view>

[[noreturn]] void broken_invariant(std::string_view what);
