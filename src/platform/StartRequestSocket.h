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
//
// One window at a time holds the name: it takes the lock file beside the socket before it
// binds the socket and keeps it until it has removed the socket again, so two windows never
// both listen, and a socket left by a program that died is known to be stale.
//
// A request is answered with one byte. The window hands the files on only when that answer
// reached the start that sent them: a start that gives up first shuts its reading side before
// a last look for the answer, and from then on the window's answer fails. So the files of a
// start are opened exactly once, either by the window or (when it got no answer) by the start
// itself.

// The socket's place ("wendloft.socket" in $XDG_RUNTIME_DIR), or an empty File when the
// runtime folder is not set, not a folder, or not the user's own and private.
juce::File startRequestSocketFile();

// Sends the files to the window of this user that holds the name, waiting within one deadline
// for a window that has just taken the name to listen and for its answer. True when it took
// them; false when no window holds the name, or none took them in time (then none ever will).
bool sendStartRequest(const juce::StringArray& absolutePaths);

// Listens on the socket while it exists. `onFiles` runs on the listener's own thread with the
// existing files of each request, in order; it must hand them on to the message thread.
class StartRequestListener
{
public:
    // Takes the name when no other window of this user holds it, and listens.
    explicit StartRequestListener(std::function<void(const juce::StringArray&)> onFiles);
    // For a start that names files: takes the name as above when no window holds it, else
    // hands the files to the window that does (`handedOver`), within the same deadline as
    // sendStartRequest. Neither happens when that window does not take them in time.
    StartRequestListener(std::function<void(const juce::StringArray&)> onFiles, const juce::StringArray& absolutePaths);
    ~StartRequestListener();
    StartRequestListener(const StartRequestListener&) = delete;
    StartRequestListener& operator=(const StartRequestListener&) = delete;

    bool isListening() const;
    // Why the name was let go again when it could not be listened under for want of resources
    // (one sentence for the user); empty otherwise.
    juce::String failure() const;
    // The window that holds the name took the files given to the constructor.
    bool handedOver() const { return tookFiles; }

private:
    class Worker;
    std::unique_ptr<Worker> worker;
    bool tookFiles = false;
};
} // namespace wendloft::platform
