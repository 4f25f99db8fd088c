#pragma once

// A desktop's idle monitor on the test bus: GNOME's (org.gnome.Mutter.IdleMonitor) or the
// screen saver's (org.freedesktop.ScreenSaver), answering with a fixed idle time, or never.

#include "FakeBusService.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace wendloft::test
{
class FakeIdleMonitor
{
public:
    enum class Kind
    {
        mutter,
        screenSaver
    };

    // answers false: questions are taken and never answered.
    FakeIdleMonitor(const std::string& busAddress, Kind kind, std::uint32_t idleMs, bool answers = true);

    bool isServing() const { return service != nullptr && service->isServing(); }
    int questions() const { return asked.load(); }

private:
    int answer(sd_bus_message* call);

    Kind kind;
    std::uint32_t idleMs;
    bool answers;
    std::atomic<int> asked { 0 };
    std::unique_ptr<FakeBusService> service;
};
} // namespace wendloft::test
