#pragma once
#include "platform/desktop.hpp"

// Hands web, mail and phone links to the desktop's default program; refuses the rest.
struct GioUrlOpener final : UrlOpener {
  Status open(const std::string& url) override;
};
