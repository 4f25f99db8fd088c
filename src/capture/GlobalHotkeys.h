#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <memory>

namespace wendloft::platform
{
class X11HotKeys;
class PortalShortcuts;
} // namespace wendloft::platform

namespace wendloft::ui
{
// REC, PAUSE and MARK keys that work while another program is in front. Each press fires once:
// a key held down does not repeat. Message thread only.
class GlobalHotkeys
{
public:
    enum class Key
    {
        rec = 1,
        pause = 2,
        mark = 3
    };

    // One enabled period: the key grabs and what a press calls.
    class Window
    {
    public:
        explicit Window(std::function<void(Key)> onPress);
        ~Window();
        Window(const Window&) = delete;
        Window& operator=(const Window&) = delete;

        // A hot-key event for the key `id`: a press calls the callback unless the key is already
        // down; a release lets it fire again. False (not handled) for an id that is not ours.
        static bool pressed(Window& window, int id, bool isPress);

        std::unique_ptr<platform::X11HotKeys> handler; // null when the display cannot be reached
        // The desktop's shortcut service on a Wayland desktop, or null (then the handler's grabs).
        std::unique_ptr<platform::PortalShortcuts> portal;
        std::array<bool, 4> keys {};                     // registered, by key id; entry 0 stays empty
        std::array<bool, 4> down {};                     // held, by key id
        std::function<void(Key)> callback;
    };

    GlobalHotkeys();
    ~GlobalHotkeys();
    GlobalHotkeys(const GlobalHotkeys&) = delete;
    GlobalHotkeys& operator=(const GlobalHotkeys&) = delete;

    bool isEnabled() const { return window != nullptr; }
    void disable();

    // (Re)registers the three keys, each on its first combination or else its fallback, and
    // returns the names of the keys that got neither, joined with ", " ("" when all three work).
    // On a Wayland desktop whose session bus can be reached the desktop is asked to bind them
    // instead, without waiting for it: enable() returns "", and what came of it comes later,
    // through onDesktopAnswer, or through onKeysOverX11 when the desktop turns out to have no
    // global shortcuts (then the keys are registered as above after all).
    juce::String enable(std::function<void(Key)> callback);

    // The keys are X11 grabs on a Wayland desktop: they work only while an X11 window is in
    // front, since the desktop shows Wendloft no keys typed into its own programs.
    bool worksOnlyOverX11Windows() const;

    // Called on the message thread when the desktop has answered a binding through its
    // shortcut service, with the keys it did not give, joined as enable() joins them ("" when
    // it gave all three). Never called after disable().
    std::function<void(const juce::String& missing)> onDesktopAnswer;

    // Called on the message thread when the desktop asked by enable() turned out to have no
    // global shortcuts (or did not answer within a couple of seconds) and the keys were
    // registered as on X11 instead, with what enable() returns for that. Never called after
    // disable().
    std::function<void(const juce::String& missing)> onKeysOverX11;

    // The key combinations registered now, for display; "" while disabled.
    static juce::String inUse;

private:
    bool enableThroughDesktop();
    void desktopHasNoShortcuts();
    juce::String enableOverX11();
    void desktopAnswered(const juce::StringArray& granted, const juce::StringArray& triggers);

    std::unique_ptr<Window> window;
};
} // namespace wendloft::ui
