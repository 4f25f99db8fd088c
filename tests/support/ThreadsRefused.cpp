#include "support/ThreadsRefused.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace wendloft::test
{
namespace
{
#if defined(__x86_64__)
constexpr unsigned int thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned int thisArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "refuseNewThreads knows the system calls of x86-64 and AArch64 only"
#endif

constexpr unsigned int answer(int error) { return SECCOMP_RET_ERRNO | ((unsigned int) error & SECCOMP_RET_DATA); }
} // namespace

NoNewThreads::NoNewThreads()
{
    getrlimit(RLIMIT_NPROC, &before);
    if (::getuid() == 0)
        lentUser = ::setresuid(65534, 65534, 0) == 0;
    const rlimit none { 0, before.rlim_max };
    setrlimit(RLIMIT_NPROC, &none);
}

NoNewThreads::~NoNewThreads()
{
    setrlimit(RLIMIT_NPROC, &before);
    if (lentUser && ::setresuid(0, 0, 0) != 0)
        std::_Exit(4);
}

void refuseNewThreads()
{
    // A filter on the system calls: clone3 is "not there", so the C library falls back to
    // clone; clone with CLONE_THREAD (a thread, not a process) is refused for want of
    // resources; everything else goes through.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, answer(ENOSYS)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])), // the flags' low half
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, answer(EAGAIN)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter { (unsigned short) std::size(program), program };
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
    {
        std::fputs("The kernel refused the filter that refuses new threads.\n", stderr);
        endCopyOfTestProgram(1);
    }
}

void endCopyOfTestProgram(int exitCode)
{
    if (const char* home = std::getenv("HOME"); home != nullptr && juce::String(home).contains("wendloft-test-"))
        juce::File(home).deleteRecursively();
    std::_Exit(exitCode);
}
} // namespace wendloft::test
