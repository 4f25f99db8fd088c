#pragma once

#include <string>

namespace wendloft::test
{
// The services scripts/test starts for a run, found through the variables it exports. Each
// gives "" when its service is not running; then the test must fail with missingService().
std::string testBusAddress(); // WENDLOFT_TEST_DBUS_ADDRESS: a private session bus
std::string testDisplay();    // WENDLOFT_TEST_DISPLAY: a private X display

// The failure text for a test whose service did not start.
std::string missingService(const char* variable, const char* service);
std::string missingTestBus();
} // namespace wendloft::test
