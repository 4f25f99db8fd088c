#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace wendloft::platform
{
// Later start requests: a second start of the program hands the files it was given to the
// window already open for this user, over a local socket in $XDG_RUNTIME_DIR that only the
// user can reach. The message is a list of absolute paths; the receiver passes on only paths
// of files that exist.

// The socket's place ("wendloft.socket" in $XDG_RUNTIME_DIR), or an empty File when the
// runtime folder is not set, not a folder, or not the user's own and private.
juce::File startRequestSocketFile();

// Sends the files to a listening program of this user. True when it took them.
bool sendStartRequest(const juce::StringArray& absolutePaths);

// Listens on the socket while it exists. `onFiles` runs on the listener's own thread with the
// existing files of each request, in order; it must hand them on to the message thread.
class StartRequestListener
{
public:
    explicit StartRequestListener(std::function<void(const juce::StringArray&)> onFiles);
    ~StartRequestListener();
    StartRequestListener(const StartRequestListener&) = delete;
    StartRequestListener& operator=(const StartRequestListener&) = delete;

    bool isListening() const;

private:
    class Worker;
    std::unique_ptr<Worker> worker;
};
} // namespace wendloft::platform
