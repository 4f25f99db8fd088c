/*
 * Stands in for a capture device: createCallback stores the receiver, startDevice starts a thread
 * that hands it the same stereo block of the fixed level every 10 ms, and stopDevice, also run by
 * the destructor, clears the flag and joins that thread.
 */
#include "support/SteadyTap.h"

#include "platform/PulseAudio.h"

#include <chrono>
#include <vector>

namespace wendloft::test
{
SteadyTap::~SteadyTap()
{
    stopDevice();
}

juce::String SteadyTap::findOutput(const juce::String&, juce::String& name)
{
    name = "Steady test device";
    return "steady.test";
}

int SteadyTap::createCallback(Receive r, void* c)
{
    receiver = r;
    context = c;
    return 0;
}

int SteadyTap::startDevice()
{
    running = true;
    feeder = std::thread([this] {
        constexpr int frames = 480; // 10 ms at 48 kHz
        std::vector<float> block((size_t) frames * 2, level);
        const int64_t start = platform::monotonicNanos();
        for (int64_t n = 0; running; ++n)
        {
            // Deadlines count from start, so late wakeups do not add up; each block gets its due
            // time.
            const int64_t due = start + n * 10'000'000;
            while (platform::monotonicNanos() < due && running)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (running)
                receiver(context, block.data(), 2, frames, due);
        }
    });
    return 0;
}

void SteadyTap::stopDevice()
{
    running = false;
    if (feeder.joinable())
        feeder.join();
}
} // namespace wendloft::test
