#pragma once

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace wendloft::test
{
// A program started without a shell, ended by its process id.
class ChildProgram
{
public:
    // With `errorFile`, what the program writes on its standard error goes to that file.
    explicit ChildProgram(std::vector<std::string> arguments, const std::string& errorFile = {})
    {
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (! errorFile.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProgram() { end(SIGTERM); }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return pid > 0; }
    // Waits for the program to finish by itself; its exit status, or -1.
    int wait()
    {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid)
            return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Whether the program has finished by itself (without waiting for it); its exit status
    // then, or -1, is in `exitCode`.
    bool ended(int& exitCode)
    {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, WNOHANG) != pid)
            return false;
        pid = -1;
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    // Sends a signal and goes on (SIGSTOP holds the program still, SIGCONT lets it go on).
    void signal(int signal) const
    {
        if (pid > 0)
            ::kill(pid, signal);
    }
    void end(int signal)
    {
        if (pid <= 0)
            return;
        ::kill(pid, signal);
        ::kill(pid, SIGCONT); // a program held still takes the signal only once it goes on
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
};
} // namespace wendloft::test
