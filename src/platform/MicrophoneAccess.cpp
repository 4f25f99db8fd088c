/*
 * Keeps one process-wide answer in an atomic int: -1 means no override and gives granted; any
 * other value is the stored enum value.
 */
#include "platform/MicrophoneAccess.h"

#include <atomic>

namespace wendloft::platform
{
namespace
{
constexpr int noOverride = -1;
std::atomic<int> overridden { noOverride };
} // namespace

MicrophoneAccess microphoneAccess()
{
    const int answer = overridden.load();
    return answer == noOverride ? MicrophoneAccess::granted : static_cast<MicrophoneAccess>(answer);
}

void overrideMicrophoneAccess(std::optional<MicrophoneAccess> answer)
{
    overridden.store(answer.has_value() ? static_cast<int>(*answer) : noOverride);
}
} // namespace wendloft::platform
