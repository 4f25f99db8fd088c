#include "platform/DesktopLauncher.h"

#include <sys/wait.h>
#include <unistd.h>

namespace wendloft::platform
{
namespace
{
// The scheme of an address is read in any letter case ("HTTPS://" is "https://").
bool isWebAddress(const juce::String& target)
{
    return (target.startsWithIgnoreCase("https://") || target.startsWithIgnoreCase("http://"))
           && ! target.containsAnyOf(" \t\r\n");
}

// The address as handed on: its scheme in lower case, as every browser and xdg-open expect
// it; the rest exactly as given.
juce::String withLowerCaseScheme(const juce::String& address)
{
    const int colon = address.indexOfChar(':');
    return address.substring(0, colon).toLowerCase() + address.substring(colon);
}

bool isExistingLocalPath(const juce::String& target)
{
    return juce::File::isAbsolutePath(target) && juce::File(target).exists();
}

// Starts the program detached: a short-lived child starts it as a grandchild and exits at
// once, so nothing is left for us to wait on and no zombie stays behind.
bool spawnDetached(const char* program, const char* argument)
{
    char* const argv[] = { const_cast<char*>(program), const_cast<char*>(argument), nullptr };
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        const pid_t grandchild = fork();
        if (grandchild == 0)
        {
            execvp(program, argv);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

bool isLaunchableTarget(const juce::String& target)
{
    return isWebAddress(target) || isExistingLocalPath(target);
}

bool openWithDesktop(const juce::String& target)
{
    if (isWebAddress(target))
        return spawnDetached("xdg-open", withLowerCaseScheme(target).toRawUTF8());
    if (! isExistingLocalPath(target))
        return false;
    return spawnDetached("xdg-open", target.toRawUTF8());
}

bool openWithDesktop(const juce::File& fileOrFolder)
{
    return openWithDesktop(fileOrFolder.getFullPathName());
}
} // namespace wendloft::platform
