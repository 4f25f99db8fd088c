/*
 * Registers the REC, PAUSE and MARK keys as X11 grabs and turns their presses into single calls of
 * the enabled callback. enable() first drops any earlier Window, then builds a new one whose
 * X11HotKeys connection routes every hot-key event to Window::pressed. For each key it tries the
 * first combination and then the fallback, records each grab in the Window's keys array, and
 * writes the display text into the static inUse. Destroying the Window, through disable() or the
 * destructor, ends the grabs with the handler's connection, and inUse is cleared with it.
 */
#include "capture/GlobalHotkeysMac.h"

#include "platform/X11HotKeys.h"

namespace wendloft::ui
{
namespace
{
// One row per key: name is the word used in inUse and in the missing list, and the two Shown
// fields are the key as written after the modifiers for display.
struct KeyChoice
{
    const char* name;
    const char* firstKey; // X keysym name
    const char* firstShown;
    const char* fallbackKey;
    const char* fallbackShown;
};

// Indexed by key id - 1.
constexpr KeyChoice keyTable[] = {
    { "REC", "r", "R", "F9", "F9" },
    { "PAUSE", "p", "P", "F10", "F10" },
    { "MARK", "m", "M", "F11", "F11" },
};

using platform::X11HotKeys;
constexpr unsigned firstModifiers = X11HotKeys::control | X11HotKeys::alt | X11HotKeys::shift;
// The function keys fall back with shift as well: control-alt with F1 to F12 switches the
// computer to a text console on this system, and the display server keeps those presses.
constexpr unsigned fallbackModifiers = firstModifiers;

// A combination as this desktop writes it: "Ctrl+Alt+Shift+" before the key.
juce::String shownModifiers(unsigned modifiers)
{
    // Modifiers are always written in the order Ctrl, Alt, Shift, whatever order the bits were set
    // in; firstModifiers gives "Ctrl+Alt+Shift+", so REC on its first choice shows "REC
    // Ctrl+Alt+Shift+R".
    juce::String shown;
    if ((modifiers & X11HotKeys::control) != 0)
        shown << "Ctrl+";
    if ((modifiers & X11HotKeys::alt) != 0)
        shown << "Alt+";
    if ((modifiers & X11HotKeys::shift) != 0)
        shown << "Shift+";
    return shown;
}
} // namespace

juce::String GlobalHotkeys::inUse;

GlobalHotkeys::Window::Window(std::function<void(Key)> onPress) : callback(std::move(onPress)) {}

GlobalHotkeys::Window::~Window() = default; // the handler's connection ends every grab

// Consumes every event for ids 1 to 3 and returns false for anything else. A release clears the
// held flag; a press while the flag is set does nothing, so an auto-repeating held key fires only
// once. An empty callback still marks the key held.
bool GlobalHotkeys::Window::pressed(Window& window, int id, bool isPress)
{
    if (id < 1 || id > 3)
        return false;
    // The id indexes the arrays directly: they hold four entries so that ids 1 to 3 fit, and entry
    // 0 is never touched.
    const auto index = static_cast<std::size_t>(id);
    if (! isPress)
    {
        window.down[index] = false;
        return true;
    }
    if (window.down[index])
        return true;
    window.down[index] = true;
    if (window.callback)
        window.callback(static_cast<Key>(id));
    return true;
}

GlobalHotkeys::GlobalHotkeys() = default;

GlobalHotkeys::~GlobalHotkeys()
{
    disable();
}

void GlobalHotkeys::disable()
{
    // inUse is static, so disabling any GlobalHotkeys instance clears the shown combinations for
    // all of them.
    window.reset();
    inUse = {};
}

juce::String GlobalHotkeys::enable(std::function<void(Key)> callback)
{
    // Dropping the old Window first releases its grabs, so the new connection can grab the same
    // combinations again.
    disable();
    window = std::make_unique<Window>(std::move(callback));
    Window* target = window.get();
    // The raw pointer stays valid for the handler's lifetime because the handler is stored inside
    // the Window it points to and is destroyed with it.
    auto handler = std::make_unique<X11HotKeys>([target](int id, bool isPress) { Window::pressed(*target, id, isPress); });
    if (! handler->isConnected())
    {
        // Without a display connection nothing can be grabbed: the Window is dropped, so
        // isEnabled() reports false, and all three keys are returned as missing.
        disable();
        return "REC, PAUSE and MARK";
    }
    window->handler = std::move(handler);

    juce::StringArray registered;
    juce::StringArray failed;
    for (int id = 1; id <= 3; ++id)
    {
        const auto& choice = keyTable[id - 1];
        auto& got = window->keys[static_cast<std::size_t>(id)];
        // A grab that fails, for example because another program holds that combination, falls
        // through to the function-key fallback; only when both fail is the key reported.
        if (window->handler->grab(id, choice.firstKey, firstModifiers))
        {
            got = true;
            registered.add(juce::String(choice.name) + " " + shownModifiers(firstModifiers) + choice.firstShown);
        }
        else if (window->handler->grab(id, choice.fallbackKey, fallbackModifiers))
        {
            got = true;
            registered.add(juce::String(choice.name) + " " + shownModifiers(fallbackModifiers) + choice.fallbackShown);
        }
        else
        {
            failed.add(choice.name);
        }
    }
    // With all keys on their first choice this reads "REC Ctrl+Alt+Shift+R, PAUSE
    // Ctrl+Alt+Shift+P, MARK Ctrl+Alt+Shift+M".
    inUse = registered.joinIntoString(", ");
    return failed.joinIntoString(", ");
}
} // namespace wendloft::ui
