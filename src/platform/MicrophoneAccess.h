#pragma once

#include <optional>

namespace wendloft::platform
{
// Whether this program may record from audio inputs. Linux has no such permission: every
// program that can open the sound devices may record, so the answer is "granted" unless a test
// has put another answer in its place.
enum class MicrophoneAccess
{
    granted,
    notDetermined,
    denied
};

MicrophoneAccess microphoneAccess();

// What microphoneAccess() and the answer to a request give from now on; nothing restores
// the system's answer. For tests, which need the refusals a desktop can give.
void overrideMicrophoneAccess(std::optional<MicrophoneAccess> answer);
} // namespace wendloft::platform
