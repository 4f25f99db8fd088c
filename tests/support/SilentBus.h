#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace wendloft::test
{
// A message bus that takes every connection and never says a word, as a bus daemon that is
// stopped or stuck does: a Unix socket of the test's own that accepts and then stays silent.
class SilentBus
{
public:
    explicit SilentBus(const juce::File& socketFile);
    ~SilentBus(); // hangs up on every connection
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    bool isListening() const { return listening >= 0; }
    // Its address, for DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& address() const { return busAddress; }
    // How many connections it has taken.
    int connections() const { return taken.load(); }

private:
    void acceptAll();

    std::string busAddress;
    int listening = -1;
    int wake[2] = { -1, -1 };
    std::atomic<int> taken { 0 };
    std::vector<int> accepted; // the accepting thread's own
    std::thread thread;
};
} // namespace wendloft::test
