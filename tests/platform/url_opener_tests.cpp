#include <gtest/gtest.h>

#include <cstdlib>

#include <gio/gio.h>

#include "platform/linux/url_opener_gio.hpp"
#include "platform/linux/web_view_webkit.hpp"

namespace {

// The page engine's settings are in this process's environment; a program a link opens
// (a browser, most likely) starts without them and with everything else.
TEST(LinkLaunch, LeavesOutThePageEngineSettingsAndKeepsTheRest) {
  tune_page_engine();
  setenv("QUORVEL_TEST_KEPT", "kept", 1);
  GAppLaunchContext* context = link_launch_context();
  gchar** environment = g_app_launch_context_get_environment(context);
  ASSERT_FALSE(page_engine_variables().empty());
  for (const auto& variable : page_engine_variables()) {
    EXPECT_NE(std::getenv(variable.name), nullptr) << variable.name;
    EXPECT_EQ(g_environ_getenv(environment, variable.name), nullptr) << variable.name;
  }
  EXPECT_STREQ(g_environ_getenv(environment, "QUORVEL_TEST_KEPT"), "kept");
  g_strfreev(environment);
  g_object_unref(context);
}

}  // namespace
