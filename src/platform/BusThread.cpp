#include "platform/BusThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace wendloft::platform
{
namespace
{
class BusThread
{
public:
    void post(std::function<void()> call)
    {
        const std::scoped_lock guard(lock);
        calls.push_back(std::move(call));
        if (! thread.joinable())
            thread = std::thread([this] { run(); });
        arrived.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;)
        {
            arrived.wait(guard, [this] { return ! calls.empty(); });
            auto call = std::move(calls.front());
            calls.pop_front();
            guard.unlock();
            if (call)
                call();
            call = nullptr; // what the call held goes here, outside the lock
            guard.lock();
        }
    }

    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::function<void()>> calls;
    std::thread thread;
};

// Never destroyed, and its thread never joined: the program ends without waiting for a call.
BusThread& busThread()
{
    static auto* shared = new BusThread;
    return *shared;
}
} // namespace

void runOnBusThread(std::function<void()> call)
{
    busThread().post(std::move(call));
}
} // namespace wendloft::platform
