/*
 * Registers three global keys, REC, PAUSE and MARK. On Wayland sessions enable first asks the
 * desktop's shortcut service. Otherwise, or when the service is unavailable, it grabs the keys
 * over X11, trying control-alt-shift with a letter and then with a function key. Both routes feed
 * presses into Window::pressed, which turns each press into one callback. The static inUse
 * describes the registered keys, and disable drops the Window along with its service connection or
 * X11 handler.
 */
#include "capture/GlobalHotkeys.h"

#include "platform/DesktopSession.h"
#include "platform/PortalShortcuts.h"
#include "platform/X11HotKeys.h"

namespace wendloft::ui
{
namespace
{
struct KeyChoice
{
    const char* name;
    const char* firstKey; // X keysym name
    const char* firstShown;
    const char* fallbackKey;
    const char* fallbackShown;
    const char* shortcutId;  // the key's id with the desktop's shortcut service
    const char* description; // what that service shows the user
};

// Indexed by key id - 1.
constexpr KeyChoice keyTable[] = {
    { "REC", "r", "R", "F9", "F9", "rec", "REC: start or stop recording" },
    { "PAUSE", "p", "P", "F10", "F10", "pause", "PAUSE: pause or resume recording" },
    { "MARK", "m", "M", "F11", "F11", "mark", "MARK: a new song starts here" },
};

// The whole list of keys, as a failure that takes all three is reported.
const char* const allKeys = "REC, PAUSE and MARK";

using platform::X11HotKeys;
constexpr unsigned firstModifiers = X11HotKeys::control | X11HotKeys::alt | X11HotKeys::shift;
// The function keys fall back with shift as well: control-alt with F1 to F12 switches the
// computer to a text console on this system, and the display server keeps those presses.
constexpr unsigned fallbackModifiers = firstModifiers;

// A combination as this desktop writes it: "Ctrl+Alt+Shift+" before the key.
juce::String shownModifiers(unsigned modifiers)
{
    juce::String shown;
    if ((modifiers & X11HotKeys::control) != 0)
        shown << "Ctrl+";
    if ((modifiers & X11HotKeys::alt) != 0)
        shown << "Alt+";
    if ((modifiers & X11HotKeys::shift) != 0)
        shown << "Shift+";
    return shown;
}

// The key id for a shortcut id of the desktop's service; 0 for one that is not ours.
int keyIdFor(const std::string& shortcutId)
{
    // Ids 1 to 3 follow keyTable's order. An unknown shortcut id gives 0, which the caller
    // ignores.
    for (int id = 1; id <= 3; ++id)
        if (shortcutId == keyTable[id - 1].shortcutId)
            return id;
    return 0;
}

// The three keys as the desktop's service takes them, each preferring its first combination.
std::vector<platform::PortalShortcuts::Shortcut> desktopShortcuts()
{
    std::vector<platform::PortalShortcuts::Shortcut> shortcuts;
    for (const auto& choice : keyTable)
        shortcuts.push_back({ choice.shortcutId, choice.description, std::string("CTRL+ALT+SHIFT+") + choice.firstKey });
    return shortcuts;
}
} // namespace

juce::String GlobalHotkeys::inUse;

GlobalHotkeys::Window::Window(std::function<void(Key)> onPress) : callback(std::move(onPress)) {}

GlobalHotkeys::Window::~Window() = default; // the handler's connection ends every grab

bool GlobalHotkeys::Window::pressed(Window& window, int id, bool isPress)
{
    // The down flags are indexed by the id itself, 1 to 3. Ids outside that range return false;
    // every id of ours returns true.
    if (id < 1 || id > 3)
        return false;
    const auto index = static_cast<std::size_t>(id);
    if (! isPress)
    {
        window.down[index] = false;
        return true;
    }
    // A repeated press with no release in between is swallowed, so one hold fires the callback
    // once.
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
    window.reset();
    inUse = {};
}

juce::String GlobalHotkeys::enable(std::function<void(Key)> callback)
{
    // Any earlier registration is dropped first, so calling enable again replaces the keys rather
    // than adding to them.
    disable();
    window = std::make_unique<Window>(std::move(callback));
    // An empty return here does not mean every key was granted. The service answers later, through
    // desktopAnswered or desktopHasNoShortcuts. If the request cannot be sent, X11 is tried at
    // once.
    if (platform::isWaylandSession() && enableThroughDesktop())
        return {};
    return enableOverX11();
}

bool GlobalHotkeys::worksOnlyOverX11Windows() const
{
    return window != nullptr && window->handler != nullptr && platform::isWaylandSession();
}

bool GlobalHotkeys::enableThroughDesktop()
{
    // The raw Window pointer stays valid as long as the portal, because the portal is stored in
    // that same Window.
    Window* target = window.get();
    auto portal = std::make_unique<platform::PortalShortcuts>(
        [target](const std::string& shortcutId, bool active) {
            if (const int id = keyIdFor(shortcutId); id != 0)
                Window::pressed(*target, id, active);
        },
        [this](const std::vector<platform::PortalShortcuts::Granted>& granted) {
            juce::StringArray ids, triggers;
            for (const auto& shortcut : granted)
            {
                ids.add(juce::String::fromUTF8(shortcut.id.c_str()));
                triggers.add(juce::String::fromUTF8(shortcut.trigger.c_str()));
            }
            desktopAnswered(ids, triggers);
        },
        [this] { desktopHasNoShortcuts(); });
    if (! portal->request(desktopShortcuts()))
        return false;
    window->portal = std::move(portal);
    return true;
}

void GlobalHotkeys::desktopAnswered(const juce::StringArray& granted, const juce::StringArray& triggers)
{
    juce::StringArray registered;
    juce::StringArray failed;
    for (int id = 1; id <= 3; ++id)
    {
        const auto& choice = keyTable[id - 1];
        // Example: if "rec" is granted with trigger "Ctrl+R" and "mark" with an empty trigger,
        // inUse becomes "REC Ctrl+R, MARK" and onDesktopAnswer gets "PAUSE".
        const int index = granted.indexOf(choice.shortcutId);
        window->keys[static_cast<std::size_t>(id)] = index >= 0;
        if (index < 0)
            failed.add(choice.name);
        else if (triggers[index].isEmpty())
            registered.add(choice.name);
        else
            registered.add(juce::String(choice.name) + " " + triggers[index]);
    }
    inUse = registered.joinIntoString(", ");
    if (onDesktopAnswer)
        onDesktopAnswer(registered.isEmpty() ? juce::String(allKeys) : failed.joinIntoString(", "));
}

void GlobalHotkeys::desktopHasNoShortcuts()
{
    // The service has no shortcuts, so the keys are grabbed over X11. The keys that still failed
    // are reported through onKeysOverX11.
    window->portal.reset();
    const auto missing = enableOverX11();
    if (onKeysOverX11)
        onKeysOverX11(missing);
}

juce::String GlobalHotkeys::enableOverX11()
{
    Window* target = window.get();
    auto handler = std::make_unique<X11HotKeys>([target](int id, bool isPress) { Window::pressed(*target, id, isPress); });
    // Without an X connection, disable drops the Window too, and all three keys are reported as
    // missing.
    if (! handler->isConnected())
    {
        disable();
        return allKeys;
    }
    window->handler = std::move(handler);

    juce::StringArray registered;
    juce::StringArray failed;
    for (int id = 1; id <= 3; ++id)
    {
        const auto& choice = keyTable[id - 1];
        auto& got = window->keys[static_cast<std::size_t>(id)];
        // If the letter grab fails, the function key is tried next. For example, REC then appears
        // in inUse as "REC Ctrl+Alt+Shift+F9".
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
    inUse = registered.joinIntoString(", ");
    // The returned list holds the names that got neither combination. It is empty when all three
    // were grabbed.
    return failed.joinIntoString(", ");
}
} // namespace wendloft::ui
