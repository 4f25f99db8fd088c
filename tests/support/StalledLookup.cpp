#include "support/StalledLookup.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>

namespace wendloft::test
{
namespace
{
struct Stall
{
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    int hanging = 0;
    int gaveUp = 0;
};

// Never destroyed: a resolver thread a library left behind may still be leaving it at exit.
Stall& stall()
{
    static auto* shared = new Stall;
    return *shared;
}

using LookUp = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

int hangUntilReleased()
{
    auto& s = stall();
    std::unique_lock lock(s.mutex);
    ++s.hanging;
    s.changed.notify_all();
    const bool released = s.changed.wait_for(lock, std::chrono::milliseconds(StalledLookup::giveUpMs),
                                             [&s] { return ! s.armed; });
    --s.hanging;
    if (! released)
        ++s.gaveUp;
    s.changed.notify_all();
    return EAI_AGAIN;
}
} // namespace

StalledLookup::StalledLookup()
{
    const std::scoped_lock lock(stall().mutex);
    stall().armed = true;
    stall().gaveUp = 0;
}

StalledLookup::~StalledLookup()
{
    const std::scoped_lock lock(stall().mutex);
    stall().armed = false;
    stall().changed.notify_all();
}

bool StalledLookup::waitUntilHanging(int ms) const
{
    auto& s = stall();
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, std::chrono::milliseconds(ms), [&s] { return s.hanging > 0; });
}

int StalledLookup::hanging() const
{
    const std::scoped_lock lock(stall().mutex);
    return stall().hanging;
}

int StalledLookup::gaveUp() const
{
    const std::scoped_lock lock(stall().mutex);
    return stall().gaveUp;
}
} // namespace wendloft::test

// Every look-up in a test program passes here first (the program's own definition comes
// before the C library's); the stalled name hangs while a StalledLookup lives.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    using namespace wendloft::test;
    static const auto next = reinterpret_cast<LookUp>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node != nullptr && std::strcmp(node, StalledLookup::host) == 0)
    {
        bool armed = false;
        {
            const std::scoped_lock lock(stall().mutex);
            armed = stall().armed;
        }
        if (armed)
            return hangUntilReleased();
    }
    return next(node, service, hints, result);
}
