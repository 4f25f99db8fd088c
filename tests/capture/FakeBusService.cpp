/*
 * Connects to the given bus as a client, registers one object path (or, with subtree, everything
 * below it) whose method calls go to the handler, takes the bus name, and then starts a thread of
 * its own. That thread loops: it runs the work queued by post, lets sd-bus process one message,
 * and waits on the bus when nothing was pending. The destructor sets stopping and joins the thread
 * before it releases the name and drops the slot and the connection, so no handler runs while they
 * go away.
 */
#include "FakeBusService.h"

namespace wendloft::test
{
FakeBusService::FakeBusService(const std::string& busAddress, const std::string& busName,
                               const std::string& objectPath, Handler onCall, bool subtree)
    : handler(std::move(onCall))
{
    // Any failing step returns early with serving still false, so isServing reports it, no thread
    // is started, and the destructor skips releasing the name.
    if (sd_bus_new(&bus) < 0)
        return;
    if (sd_bus_set_address(bus, busAddress.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0
        || sd_bus_negotiate_fds(bus, 1) < 0 || sd_bus_start(bus) < 0)
        return;
    const int added = subtree ? sd_bus_add_fallback(bus, &slot, objectPath.c_str(), &FakeBusService::dispatch, this)
                              : sd_bus_add_object(bus, &slot, objectPath.c_str(), &FakeBusService::dispatch, this);
    if (added < 0)
        return;
    if (sd_bus_request_name(bus, busName.c_str(), 0) < 0)
        return;
    name = busName;
    serving = true;
    // Started last, once bus, slot and name are all in place for the loop to use.
    thread = std::thread([this] { serve(); });
}

FakeBusService::~FakeBusService()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
    // Given back before leaving, so that the next fake can take the name at once.
    if (serving)
        sd_bus_release_name(bus, name.c_str());
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
}

int FakeBusService::dispatch(sd_bus_message* call, void* service, sd_bus_error*)
{
    return static_cast<FakeBusService*>(service)->handler(call);
}

void FakeBusService::post(std::function<void(sd_bus* bus)> work)
{
    const std::scoped_lock guard(postedLock);
    posted.push_back(std::move(work));
}

void FakeBusService::runPosted()
{
    std::vector<std::function<void(sd_bus*)>> work;
    {
        const std::scoped_lock guard(postedLock);
        work.swap(posted);
    }
    for (auto& job : work)
        job(bus);
    if (! work.empty())
        sd_bus_flush(bus);
}

void FakeBusService::serve()
{
    while (! stopping)
    {
        runPosted();
        const int result = sd_bus_process(bus, nullptr);
        if (result < 0)
            return;
        // sd_bus_wait takes microseconds, so this waits at most 20 ms; a post or stopping is
        // noticed within that time even when the bus stays quiet.
        if (result == 0)
            sd_bus_wait(bus, 20000);
    }
}
} // namespace wendloft::test
