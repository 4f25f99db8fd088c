#include "platform/BusThread.h"

#include "platform/ThreadStarting.h"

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
    bool post(std::function<void()> call)
    {
        const std::scoped_lock guard(lock);
        if (! thread.joinable() && ! tryStartThread(thread, [this] { run(); }))
            return false; // no thread to be had
        calls.push_back(std::move(call));
        arrived.notify_one();
        return true;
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

bool runOnBusThread(std::function<void()> call)
{
    return busThread().post(std::move(call));
}
} // namespace wendloft::platform
