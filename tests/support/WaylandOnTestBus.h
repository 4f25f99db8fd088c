#pragma once

#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace wendloft::test
{
// A Wayland session whose session bus is the test bus, with no X display to fall back on:
// what Wendloft asks of the desktop can only come over the bus.
class WaylandOnTestBus : public testing::Test
{
protected:
    void SetUp() override
    {
        address = testBusAddress();
        ASSERT_FALSE(address.empty()) << missingTestBus();
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        setenv("XDG_SESSION_TYPE", "wayland", 1);
        unsetenv("DISPLAY");
    }

    void TearDown() override
    {
        unsetenv("XDG_SESSION_TYPE");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    std::string address;
};
} // namespace wendloft::test
