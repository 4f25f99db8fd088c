#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace wendloft::platform
{
namespace x11
{
class Connection;
}

// System-wide keys: passive grabs of key combinations on the root window, through a display
// connection of our own (DISPLAY). Events are read on the message thread when the connection
// has data. Message thread only.
class X11HotKeys
{
public:
    enum Modifier : unsigned
    {
        control = 1,
        alt = 2,
        shift = 4
    };

    // Called on the message thread with the id given to grab(): pressed true for a press
    // (a key held down repeats as further presses without releases), false for its release.
    using Listener = std::function<void(int id, bool pressed)>;

    explicit X11HotKeys(Listener listener);
    ~X11HotKeys(); // releases every grab and closes the connection
    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    // Whether the display could be reached.
    bool isConnected() const;

    // Grabs the key named by an X keysym name ("r", "F9") with exactly these modifiers, in every
    // state of Caps Lock and Num Lock. False when another program holds the combination, the
    // keyboard has no such key, or there is no display; then nothing of it stays grabbed.
    bool grab(int id, const char* keysymName, unsigned modifiers);

    // Reads every event that has arrived and reports the key events.
    void dispatchPending();

private:
    struct Grab
    {
        int id;
        int keycode;
        unsigned mask; // X modifier mask
    };

    std::vector<unsigned> lockVariants() const;
    void ungrab(const Grab& grab);
    int idForPress(int keycode, unsigned state) const;
    int idForRelease(int keycode) const;
    bool isRepeatRelease(int keycode, unsigned long time) const;

    Listener listener;
    std::unique_ptr<x11::Connection> connection;
    std::vector<Grab> grabs;
    unsigned numLockMask = 0;
    int descriptor = -1;
    std::shared_ptr<bool> alive;
};
} // namespace wendloft::platform
