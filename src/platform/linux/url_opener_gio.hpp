#pragma once
#include "platform/desktop.hpp"

typedef struct _GAppLaunchContext GAppLaunchContext;

// Hands web, mail and phone links to the desktop's default program; refuses the rest.
struct GioUrlOpener final : UrlOpener {
  Status open(const std::string& url) override;
};

// The context a link's program starts in: this environment without the page engine's
// settings (a browser must not run without its compilers or its hardened allocator).
GAppLaunchContext* link_launch_context();
