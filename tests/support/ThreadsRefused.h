#pragma once

namespace wendloft::test
{
// From now on every attempt of this process to start a thread fails (pthread_create answers
// EAGAIN, as on a machine out of threads or memory); processes can still be started. It cannot
// be undone: only for a copy of the test program that ends after the test, such as a death
// test's ("threadsafe" style) that leaves with std::_Exit (a normal exit's leak check needs a
// thread). False when the kernel refused.
bool refuseNewThreads();

// Ends the copy of the test program a death test runs in with this exit code, without the leak
// check of a normal exit, once the temporary home folder its main made is removed.
[[noreturn]] void endCopyOfTestProgram(int exitCode);
} // namespace wendloft::test
