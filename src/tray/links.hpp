#pragma once
// Which links the page may hand to the desktop's default program: web pages, mail and
// phone numbers. A file path or any other scheme could start a local program.
#include <string_view>

#include "common/result.hpp"

// done() for an http, https, mailto or tel link; otherwise the text the page shows.
Status check_openable_link(std::string_view url);
