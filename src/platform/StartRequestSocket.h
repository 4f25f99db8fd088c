#pragma once

#include "platform/FileDescriptor.h"

#include <juce_core/juce_core.h>

#include <atomic>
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
// A request is answered with one byte, by the thread that opens the files, just before it
// opens them: the window opens the files only when that answer reached the start that sent
// them. A start that gives up first shuts its reading side before a last look for the answer,
// and from then on the window's answer fails; a request the window drops (it quits before it
// comes to it) is never answered, and one whose turn comes once the window has stopped
// listening (its quit has begun) is declined. So the files of a start are opened exactly once,
// either by the window or (when it got no answer) by the start itself.

// The socket's place ("wendloft.socket" in $XDG_RUNTIME_DIR), or an empty File when the
// runtime folder is not set, not a folder, or not the user's own and private.
juce::File startRequestSocketFile();

// Sends the files to the window of this user that holds the name, waiting within one deadline
// for a window that has just taken the name to listen and for its answer. True when it took
// them; false when no window holds the name, or none took them in time (then none ever will).
bool sendStartRequest(const juce::StringArray& absolutePaths);

// A start's request as the window receives it: the files it named that exist, in order, and
// its answer. Dropped unanswered, it leaves the files to the start.
class StartRequest
{
public:
    // `listening` is the listener's: false once it has stopped.
    StartRequest(int connection, juce::StringArray existingFiles, std::shared_ptr<const std::atomic<bool>> listening);
    StartRequest(const StartRequest&) = delete;
    StartRequest& operator=(const StartRequest&) = delete;

    const juce::StringArray& getFiles() const { return files; }
    // Answers the start, once: true when the answer reached it, and the files are then this
    // window's alone to open, at once; false when the start has given up or gone, or when the
    // listener that took the request has stopped listening since (the start opens them itself).
    bool accept();

private:
    FileDescriptor connection;
    juce::StringArray files;
    std::shared_ptr<const std::atomic<bool>> listening;
};

// Listens on the socket while it exists. `onRequest` runs on the listener's own thread with
// each request that names an existing file, in order; it hands the request to the thread that
// opens files, which accepts it just before it opens them, or drops it when it cannot. A request
// without an existing file is answered by the listener.
class StartRequestListener
{
public:
    using RequestHandler = std::function<void(std::shared_ptr<StartRequest>)>;

    // Takes the name when no other window of this user holds it, and listens.
    explicit StartRequestListener(RequestHandler onRequest);
    // For a start that names files: takes the name as above when no window holds it, else
    // hands the files to the window that does (`handedOver`), within the same deadline as
    // sendStartRequest. Neither happens when that window does not take them in time.
    StartRequestListener(RequestHandler onRequest, const juce::StringArray& absolutePaths);
    // Stops listening and lets the name go at once; waits no longer than a second for the
    // listener's thread (see fileCheck). The requests it handed on and that are not answered
    // yet are declined from now on.
    ~StartRequestListener();
    StartRequestListener(const StartRequestListener&) = delete;
    StartRequestListener& operator=(const StartRequestListener&) = delete;

    bool isListening() const;
    // Why the name was let go again when it could not be listened under for want of resources
    // (one sentence for the user); empty otherwise.
    juce::String failure() const;
    // The window that holds the name took the files given to the constructor.
    bool handedOver() const { return tookFiles; }

    // Whether a handed path names an existing file, asked on the listener's thread, where it
    // may not return (a folder on a stalled network mount). Each listener keeps the check set
    // when it is made; tests set one that they hold back.
    static std::function<bool(const juce::File&)> fileCheck;

private:
    class Worker;
    std::unique_ptr<Worker> worker;
    bool tookFiles = false;
};
} // namespace wendloft::platform
