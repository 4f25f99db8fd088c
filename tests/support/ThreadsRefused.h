#pragma once

#include <sys/resource.h>

namespace wendloft::test
{
// While it lives, this process may start no thread and no process: the kernel refuses every new
// one for want of resources (pthread_create answers EAGAIN). The limit counts the real user's
// threads and processes, and root is never refused, so root lends itself a user with no rights
// for the while. Unlike refuseNewThreads, it is undone at the end.
class NoNewThreads
{
public:
    NoNewThreads();
    ~NoNewThreads();
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

private:
    rlimit before {};
    bool lentUser = false;
};

// From now on every attempt of this process to start a thread fails (pthread_create answers
// EAGAIN, as on a machine out of threads or memory); processes can still be started. It cannot
// be undone: only for a copy of the test program that ends after the test, such as a death
// test's ("threadsafe" style) that leaves with std::_Exit (a normal exit's leak check needs a
// thread). When the kernel refuses the filter, the copy says so and ends with exit code 1.
void refuseNewThreads();

// Ends the copy of the test program a death test runs in with this exit code, without the leak
// check of a normal exit, once the temporary home folder its main made is removed.
[[noreturn]] void endCopyOfTestProgram(int exitCode);
} // namespace wendloft::test
