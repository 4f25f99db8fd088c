#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>

namespace wendloft::platform
{
// Asks a thread to end (its exit flag set, its wait woken) and waits up to waitMs for it to
// return from run, without a limit when waitMs is negative. True when it has ended.
//
// A thread is never stopped by force (JUCE's stopThread cancels one that outlives its wait):
// a thread cancelled in the middle of a read or a write leaves its locks held and its files
// half written, and a `catch (...)` on its way swallows the cancellation, which then aborts
// the whole program.
bool endThread(juce::Thread& thread, int waitMs);

// What an owner that goes away does with its thread object: asks the thread to end and waits
// up to waitMs. A thread still running after that is left to end by itself, and its object is
// deleted once it has, so the thread never works on freed memory. When not even a thread to
// watch it can be started, the object is kept and never deleted: quitting does not wait for a
// thread that may never end.
void leaveThreadToEnd(std::unique_ptr<juce::Thread> thread, int waitMs);

// A thread object its owner keeps on the heap, so that it can be left to end (above) when the
// owner goes away while the thread is still stuck in a read, a decoder or a device.
template <typename ThreadType>
class OwnedThread
{
public:
    template <typename... Arguments>
    explicit OwnedThread(int waitMsWhenLeft, Arguments&&... arguments)
        : object(std::make_unique<ThreadType>(std::forward<Arguments>(arguments)...)), waitMs(waitMsWhenLeft)
    {
    }

    ~OwnedThread() { leaveThreadToEnd(std::move(object), waitMs); }

    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;

    ThreadType& operator*() const { return *object; }
    ThreadType* operator->() const { return object.get(); }

private:
    std::unique_ptr<ThreadType> object;
    int waitMs;
};
} // namespace wendloft::platform
