/*
 * Grabs key combinations on the root window over its own X connection and turns the key events
 * that come back into listener calls. The constructor turns on detectable auto-repeat, finds the
 * Num Lock bit and registers the connection's descriptor with JUCE's event loop, so
 * dispatchPending runs when data arrives. grab makes one passive grab per lock variant and records
 * it; dispatchPending matches presses by keycode and exact modifiers, and releases by keycode
 * alone.
 */
#include "platform/X11HotKeys.h"

// JUCE first: its headers take back X11's KeyPress macro, which the code below needs.
#include <juce_events/juce_events.h>

#include "platform/X11Display.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace wendloft::platform
{
namespace
{
// Only these bits decide a press match, so Lock and Num Lock are ignored. Mod4 is kept but xMask
// never sets it, so a press with Super held matches no grab.
constexpr unsigned meaningfulModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned xMask(unsigned modifiers)
{
    unsigned mask = 0;
    if ((modifiers & X11HotKeys::control) != 0)
        mask |= ControlMask;
    if ((modifiers & X11HotKeys::alt) != 0)
        mask |= Mod1Mask;
    if ((modifiers & X11HotKeys::shift) != 0)
        mask |= ShiftMask;
    return mask;
}

// The modifier bit Num Lock sets on this display (often Mod2), or 0.
unsigned findNumLockMask(::Display* display)
{
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr)
        return 0;
    unsigned mask = 0;
    // Checks all eight modifier rows, each with max_keypermod slots; a match in row 4 gives 1 <<
    // 4, which is Mod2Mask. A Num Lock keycode of 0 skips the search.
    for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[modifier * map->max_keypermod + k] == numLock)
                mask = 1u << modifier;
    XFreeModifiermap(map);
    return mask;
}
} // namespace

X11HotKeys::X11HotKeys(Listener onKey)
    : listener(std::move(onKey)), connection(std::make_unique<x11::Connection>(nullptr)),
      alive(std::make_shared<bool>(true))
{
    if (! connection->isOpen())
        return;
    ::Display* display = connection->get();
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    numLockMask = findNumLockMask(display);
    descriptor = ConnectionNumber(display);
    juce::LinuxEventLoop::registerFdCallback(descriptor, [this](int) { dispatchPending(); });
}

// alive goes false first, so a dispatchPending loop whose listener destroyed this object stops
// reading. Ungrabs are sent only over a connection still open.
X11HotKeys::~X11HotKeys()
{
    *alive = false;
    if (descriptor >= 0)
        juce::LinuxEventLoop::unregisterFdCallback(descriptor);
    if (isConnected())
        for (const auto& g : grabs)
            ungrab(g);
}

bool X11HotKeys::isConnected() const
{
    return connection->isOpen();
}

// Every lock state a grab must cover; with Num Lock on Mod2 this gives 0, Lock, Mod2 and
// Mod2|Lock, so four XGrabKey calls per combination.
std::vector<unsigned> X11HotKeys::lockVariants() const
{
    std::vector<unsigned> variants { 0, LockMask };
    if (numLockMask != 0)
    {
        variants.push_back(numLockMask);
        variants.push_back(numLockMask | LockMask);
    }
    return variants;
}

void X11HotKeys::ungrab(const Grab& g)
{
    ::Display* display = connection->get();
    x11::errorCodeOf(display, [&] {
        for (unsigned lock : lockVariants())
            XUngrabKey(display, g.keycode, g.mask | lock, DefaultRootWindow(display));
    });
}

bool X11HotKeys::grab(int id, const char* keysymName, unsigned modifiers)
{
    if (! isConnected())
        return false;
    ::Display* display = connection->get();
    const KeySym keysym = XStringToKeysym(keysymName);
    const int keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0)
        return false;
    const Grab g { id, keycode, xMask(modifiers) };
    // errorCodeOf waits for the server, so a refusal of any variant, such as BadAccess when
    // another client holds it, shows up here.
    const int error = x11::errorCodeOf(display, [&] {
        for (unsigned lock : lockVariants())
            XGrabKey(display, keycode, g.mask | lock, DefaultRootWindow(display), False, GrabModeAsync,
                     GrabModeAsync);
    });
    if (error != Success)
    {
        ungrab(g); // the variants that did succeed
        return false;
    }
    grabs.push_back(g);
    // Events read into Xlib's queue while waiting do not wake the descriptor callback, so they are
    // handled now.
    dispatchPending();
    return true;
}

// The first grab with this keycode and exactly these modifiers wins: state Control|Mod2 matches a
// Control grab, Control|Shift does not. 0 means no match, so id 0 is never reported.
int X11HotKeys::idForPress(int keycode, unsigned state) const
{
    for (const auto& g : grabs)
        if (g.keycode == keycode && g.mask == (state & meaningfulModifiers))
            return g.id;
    return 0;
}

int X11HotKeys::idForRelease(int keycode) const
{
    // Modifiers may already be up when the key comes up, so the key alone decides.
    for (const auto& g : grabs)
        if (g.keycode == keycode)
            return g.id;
    return 0;
}

bool X11HotKeys::isRepeatRelease(int keycode, unsigned long time) const
{
    // Without detectable repeat, a held key sends a release and a press with the same time.
    ::Display* display = connection->get();
    if (XEventsQueued(display, QueuedAfterReading) == 0)
        return false;
    XEvent next;
    XPeekEvent(display, &next);
    return next.type == KeyPress && static_cast<int>(next.xkey.keycode) == keycode && next.xkey.time == time;
}

void X11HotKeys::dispatchPending()
{
    if (! isConnected())
        return;
    ::Display* display = connection->get();
    const auto stillAlive = alive;
    // stillAlive stays readable even if the listener destroys this object; isConnected is checked
    // each round since an I/O error while reading marks the connection broken.
    while (*stillAlive && isConnected() && XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != KeyPress && event.type != KeyRelease)
            continue;
        const int keycode = static_cast<int>(event.xkey.keycode);
        const bool pressed = event.type == KeyPress;
        // A repeat's release is dropped and its press reported, so a held key gives repeated
        // presses.
        if (! pressed && isRepeatRelease(keycode, event.xkey.time))
            continue;
        const int id = pressed ? idForPress(keycode, event.xkey.state) : idForRelease(keycode);
        if (id != 0 && listener)
            listener(id, pressed);
    }
}
} // namespace wendloft::platform
