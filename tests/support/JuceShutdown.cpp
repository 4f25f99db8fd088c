// JUCE's timer thread and the other shutdown-deleted objects the Sessions made go at the end of
// the test run, while the message manager still exists.
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

namespace
{
class JuceShutdown final : public ::testing::Environment
{
public:
    void TearDown() override { juce::DeletedAtShutdown::deleteAll(); }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new JuceShutdown);
} // namespace
