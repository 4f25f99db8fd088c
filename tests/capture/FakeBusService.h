#pragma once

// A service on the test bus for the D-Bus tests: owns a bus name and answers the method calls
// made to one object path on a thread of its own, as a real media player or logind would.

#include <systemd/sd-bus.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wendloft::test
{
class FakeBusService
{
public:
    // Answers one call and returns 1 (a handler that sends nothing leaves the caller waiting
    // for its time-out); 0 for a call it does not know, which gets the bus's error answer.
    using Handler = std::function<int(sd_bus_message* call)>;

    // With `subtree`, the calls to every object below objectPath are answered too.
    FakeBusService(const std::string& busAddress, const std::string& busName, const std::string& objectPath,
                   Handler handler, bool subtree = false);
    ~FakeBusService(); // leaves the bus, which frees the name
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    // The name is owned and calls are being answered.
    bool isServing() const { return serving; }

    // Runs `work` on the service's thread with its bus connection (to send a signal, say), soon.
    void post(std::function<void(sd_bus* bus)> work);

private:
    static int dispatch(sd_bus_message* call, void* service, sd_bus_error* error);
    void serve();
    void runPosted();

    Handler handler;
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    std::string name;
    bool serving = false;
    std::atomic<bool> stopping { false };
    std::mutex postedLock;
    std::vector<std::function<void(sd_bus*)>> posted;
    std::thread thread;
};
} // namespace wendloft::test
