#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace wendloft::platform
{
// Starts `body` on a new thread held by `thread`. False when the system gives no thread (its
// limit of threads or memory is reached), where std::thread's constructor throws: the caller
// says so and goes on, and `body` never runs.
template <typename Body>
bool tryStartThread(std::thread& thread, Body&& body)
{
    try
    {
        thread = std::thread(std::forward<Body>(body));
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}
} // namespace wendloft::platform
