#include "support/TestServices.h"

#include <cstdlib>

namespace wendloft::test
{
namespace
{
std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}
} // namespace

std::string testBusAddress()
{
    return variable("WENDLOFT_TEST_DBUS_ADDRESS");
}

std::string testDisplay()
{
    return variable("WENDLOFT_TEST_DISPLAY");
}

std::string missingService(const char* name, const char* service)
{
    return std::string(service) + " is not running (" + name
           + " is not set): run the tests through scripts/test, which starts it.";
}

std::string missingTestBus()
{
    return missingService("WENDLOFT_TEST_DBUS_ADDRESS", "The test message bus (dbus-daemon)");
}
} // namespace wendloft::test
