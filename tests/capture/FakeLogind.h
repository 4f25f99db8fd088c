#pragma once

// logind's manager object on the test bus: answers Inhibit with the write end of a pipe and
// keeps the read end, so a test can see whether the caller still holds its inhibitor; or
// refuses every Inhibit, as logind does when the system's policy does not allow the caller one.

#include "FakeBusService.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wendloft::test
{
class FakeLogind
{
public:
    struct Inhibitor
    {
        std::string what, who, why, mode;
        int readEnd = -1;
    };

    enum class Inhibit
    {
        grant,
        refuse
    };

    explicit FakeLogind(const std::string& busAddress, Inhibit inhibit = Inhibit::grant);
    ~FakeLogind();

    bool isServing() const { return service != nullptr && service->isServing(); }
    std::vector<Inhibitor> inhibitors() const;
    // Whether every copy of the inhibitor's descriptor was closed, waiting up to waitMs for it
    // (the answer's own copy on the bus side goes a moment after the answer is sent).
    static bool isReleased(const Inhibitor& inhibitor, int waitMs = 0);

private:
    int answer(sd_bus_message* call);

    const Inhibit inhibiting;
    mutable std::mutex lock;
    std::vector<Inhibitor> taken;
    std::unique_ptr<FakeBusService> service;
};
} // namespace wendloft::test
