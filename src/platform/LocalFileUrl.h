#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace wendloft::platform
{
// The bytes of the regular file a "file://" URL names, when it holds 1 to maxBytes bytes.
// Nothing for other URLs, other kinds of file (folders, devices, pipes), empty or larger files,
// or a read error. Never fetches anything from the network.
std::optional<juce::MemoryBlock> readFileAtLocalUrl(const juce::String& url, std::size_t maxBytes);
} // namespace wendloft::platform
