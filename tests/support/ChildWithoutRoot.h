#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <functional>
#include <optional>

namespace wendloft::test
{
// The user (and group) a child without root runs as: "nobody", who owns nothing of ours.
constexpr uid_t userWithoutRights = 65534;

// Runs `part` in a forked child that first gives up root for good, when the tests run as root
// (as on CI, where root may read and write anywhere, so a folder the user cannot write must be
// tried by someone else), and gives back the text `part` returned. Nothing when the child
// could not give up root or did not end by itself. The child leaves without returning to the
// test (no destructor of the test's objects runs there); fork before the test starts threads.
std::optional<juce::String> runInChildWithoutRoot(const std::function<juce::String()>& part);
} // namespace wendloft::test
