/*
 * Forks a child that drops root when it has it, runs the given part, writes the part's text into a
 * pipe, and tells through its exit code whether the whole text went out. The parent reads the pipe
 * until the child's end closes, reaps the child, and returns the text only when the child exited
 * with ranItsPart.
 */
#include "support/ChildWithoutRoot.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wendloft::test
{
namespace
{
// How a child without root ends.
enum class WithoutRootEnd
{
    ranItsPart = 0,
    stillRoot = 2,
    notHeard = 3
};

// _exit skips atexit handlers and static destructors, so the forked copy of the test's state is
// not torn down in the child.
[[noreturn]] void endChild(WithoutRootEnd end)
{
    ::_exit(static_cast<int>(end));
}

bool giveUpRoot()
{
    if (::geteuid() != 0)
        return true;
    // Groups are dropped before the user id, since once the uid is no longer root the process may
    // no longer change its groups.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(userWithoutRights, userWithoutRights, userWithoutRights) == 0
           && ::setresuid(userWithoutRights, userWithoutRights, userWithoutRights) == 0;
}

[[noreturn]] void runAndTell(const std::function<juce::String()>& part, int pipeEnd)
{
    if (! giveUpRoot())
        endChild(WithoutRootEnd::stillRoot);
    const auto said = part();
    const auto bytes = said.getNumBytesAsUTF8();
    const auto written = ::write(pipeEnd, said.toRawUTF8(), bytes);
    const bool heard = written >= 0 && static_cast<size_t>(written) == bytes;
    endChild(heard ? WithoutRootEnd::ranItsPart : WithoutRootEnd::notHeard);
}
} // namespace

std::optional<juce::String> runInChildWithoutRoot(const std::function<juce::String()>& part)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(pipeEnds[0]);
        runAndTell(part, pipeEnds[1]);
    }
    ::close(pipeEnds[1]);
    juce::MemoryOutputStream received;
    char buffer[512];
    for (ssize_t got; child > 0 && (got = ::read(pipeEnds[0], buffer, sizeof(buffer))) > 0;)
        received.write(buffer, static_cast<size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    const bool ranItsPart = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)
                            && WEXITSTATUS(status) == static_cast<int>(WithoutRootEnd::ranItsPart);
    if (! ranItsPart)
        return std::nullopt;
    return received.toString();
}
} // namespace wendloft::test
