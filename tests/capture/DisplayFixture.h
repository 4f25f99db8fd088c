#pragma once

// Tests that need the test X display: DISPLAY points at it only while such a test runs.

#include "support/Processes.h"
#include "support/TestServices.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace wendloft::test
{
class OnTestDisplay : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto display = testDisplay();
        ASSERT_FALSE(display.empty()) << missingService("WENDLOFT_TEST_DISPLAY", "The test display (Xvfb)");
        setenv("DISPLAY", display.c_str(), 1);
    }

    void TearDown() override { unsetenv("DISPLAY"); }

    // Runs xdotool with these arguments on the test display; true when it succeeded.
    static bool xdotool(const juce::StringArray& arguments)
    {
        juce::StringArray command { "xdotool" };
        command.addArray(arguments);
        return runProcess(command, 10000).exitCode == 0;
    }
};
} // namespace wendloft::test
