/*
 * Tests GlobalHotkeys in two settings: on the X test display, where keys are pressed with xdotool
 * and another Xlib connection can grab key combinations first, and on a Wayland session whose test
 * bus carries FakeShortcutsPortal. Each fixture makes the test thread the message thread, collects
 * the keys the callback receives in fired, and waits by running messages until a count is reached
 * or a time-out passes. Fixed waits such as runMessagesFor(300) give keys that must not fire a
 * chance to arrive before the checks. The tests that set XDG_SESSION_TYPE or
 * DBUS_SESSION_BUS_ADDRESS unset both at their end.
 */
#include "DisplayFixture.h"
#include "FakeShortcutsPortal.h"
#include "support/MessageLoop.h"
#include "support/ScratchFolder.h"
#include "support/SilentBus.h"
#include "support/TestServices.h"
#include "support/WaylandOnTestBus.h"

#include "capture/GlobalHotkeys.h"
#include "capture/InputPermission.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <map>
#include <optional>
#include <vector>

using wendloft::test::FakeShortcutsPortal;
using wendloft::ui::GlobalHotkeys;
using Key = GlobalHotkeys::Key;

namespace
{
// The combinations enable takes when nothing holds them, in the form inUse reports.
const juce::String firstChoices = "REC Ctrl+Alt+Shift+R, PAUSE Ctrl+Alt+Shift+P, MARK Ctrl+Alt+Shift+M";

// Another program on the display holding key combinations.
class OtherProgram
{
public:
    // A second client connection to DISPLAY, which the fixture has set; null when it cannot be
    // opened.
    OtherProgram() : display(XOpenDisplay(nullptr)) {}
    ~OtherProgram()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    bool grab(KeySym key, unsigned modifiers)
    {
        if (display == nullptr)
            return false;
        // Grabbed on the root window with exactly these modifiers, so a later grab of the same key
        // and modifiers by GlobalHotkeys is refused by the X server.
        XGrabKey(display, XKeysymToKeycode(display, key), modifiers, DefaultRootWindow(display), False,
                 GrabModeAsync, GrabModeAsync);
        // XSync waits until the server has handled the grab, so it is in place before grab
        // returns.
        XSync(display, False);
        return true;
    }

private:
    Display* display;
};

class GlobalHotkeysOnTestDisplay : public wendloft::test::OnTestDisplay
{
protected:
    void SetUp() override
    {
        OnTestDisplay::SetUp();
        wendloft::test::becomeMessageThread();
    }

    std::function<void(Key)> recorder()
    {
        return [this](Key key) { fired.push_back(key); };
    }

    // Presses keys with xdotool and waits until `count` callbacks have arrived in all.
    bool press(const juce::StringArray& xdotoolArguments, std::size_t count)
    {
        if (! xdotool(xdotoolArguments))
            return false;
        // count is the total fired so far, not the new presses, so successive calls pass 1, 2, 3.
        return wendloft::test::runMessagesUntil([&] { return fired.size() >= count; }, 3000);
    }

    std::vector<Key> fired;
};
} // namespace

TEST_F(GlobalHotkeysOnTestDisplay, EachKeyFiresItsCallbackOnce)
{
    GlobalHotkeys keys;
    EXPECT_EQ(keys.enable(recorder()), "");
    EXPECT_TRUE(keys.isEnabled());
    EXPECT_EQ(GlobalHotkeys::inUse, firstChoices);

    ASSERT_TRUE(press({ "key", "ctrl+alt+shift+r" }, 1));
    ASSERT_TRUE(press({ "key", "ctrl+alt+shift+p" }, 2));
    ASSERT_TRUE(press({ "key", "ctrl+alt+shift+m" }, 3));
    // Without shift, and a plain letter, are not the keys.
    ASSERT_TRUE(xdotool({ "key", "ctrl+alt+r", "key", "r" }));
    wendloft::test::runMessagesFor(300);
    EXPECT_EQ(fired, (std::vector<Key> { Key::rec, Key::pause, Key::mark }));
}

TEST_F(GlobalHotkeysOnTestDisplay, HoldingAKeyFiresOnce)
{
    GlobalHotkeys keys;
    ASSERT_EQ(keys.enable(recorder()), "");
    // Held for well past the display's key-repeat delay, with repeats also sent explicitly.
    ASSERT_TRUE(xdotool({ "keydown", "ctrl+alt+shift+r", "sleep", "1", "keydown", "r", "keydown", "r" }));
    wendloft::test::runMessagesFor(300);
    ASSERT_TRUE(xdotool({ "keyup", "r", "keyup", "ctrl+alt+shift" }));
    wendloft::test::runMessagesFor(200);
    EXPECT_EQ(fired, std::vector<Key> { Key::rec });

    // A new press after the release fires again, which shows the single callback came from holding
    // the key and not from the key stopping.
    ASSERT_TRUE(press({ "key", "ctrl+alt+shift+r" }, 2));
    EXPECT_EQ(fired, (std::vector<Key> { Key::rec, Key::rec }));
}

TEST_F(GlobalHotkeysOnTestDisplay, KeysHeldByAnotherProgramFallBackOrAreReported)
{
    OtherProgram other;
    // With Ctrl+Alt+Shift+R taken, enable falls back to F9 for REC and still returns empty, since
    // every key got a combination.
    ASSERT_TRUE(other.grab(XK_r, ControlMask | Mod1Mask | ShiftMask));
    GlobalHotkeys keys;
    EXPECT_EQ(keys.enable(recorder()), "");
    EXPECT_EQ(GlobalHotkeys::inUse, "REC Ctrl+Alt+Shift+F9, PAUSE Ctrl+Alt+Shift+P, MARK Ctrl+Alt+Shift+M");
    ASSERT_TRUE(press({ "key", "ctrl+alt+shift+F9" }, 1));
    EXPECT_EQ(fired, std::vector<Key> { Key::rec });

    keys.disable(); // until then the fallback is ours, and another grab of it would be refused
    // With R, F9, M and F11 all held by the other program, REC and MARK get none of the
    // combinations they try, and enable names them.
    ASSERT_TRUE(other.grab(XK_F9, ControlMask | Mod1Mask | ShiftMask));
    ASSERT_TRUE(other.grab(XK_m, ControlMask | Mod1Mask | ShiftMask));
    ASSERT_TRUE(other.grab(XK_F11, ControlMask | Mod1Mask | ShiftMask));
    EXPECT_EQ(keys.enable(recorder()), "REC, MARK");
    EXPECT_EQ(GlobalHotkeys::inUse, "PAUSE Ctrl+Alt+Shift+P");
    ASSERT_TRUE(press({ "key", "ctrl+alt+shift+p" }, 2));
    EXPECT_EQ(fired.back(), Key::pause);
}

TEST_F(GlobalHotkeysOnTestDisplay, DisableReleasesTheKeysAndEnableWorksAgain)
{
    GlobalHotkeys keys;
    ASSERT_EQ(keys.enable(recorder()), "");
    keys.disable();
    EXPECT_FALSE(keys.isEnabled());
    EXPECT_EQ(GlobalHotkeys::inUse, "");
    ASSERT_TRUE(xdotool({ "key", "ctrl+alt+shift+r" }));
    wendloft::test::runMessagesFor(300);
    EXPECT_TRUE(fired.empty());

    {
        // Released for real: another program can take them now.
        OtherProgram other;
        ASSERT_TRUE(other.grab(XK_r, ControlMask | Mod1Mask | ShiftMask));
    }
    EXPECT_EQ(keys.enable(recorder()), "");
    EXPECT_EQ(GlobalHotkeys::inUse, firstChoices);
    ASSERT_TRUE(press({ "key", "ctrl+alt+shift+m" }, 1));
    EXPECT_EQ(fired, std::vector<Key> { Key::mark });
}

TEST_F(GlobalHotkeysOnTestDisplay, OnWaylandWithoutTheDesktopsShortcutsTheX11GrabWorksOverX11WindowsOnly)
{
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    // A bus address that cannot exist, so asking the desktop fails and the keys stay with the X11
    // grab, which under Wayland is seen only over X11 windows.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wendloft-no-bus", 1);
    {
        GlobalHotkeys keys;
        EXPECT_EQ(keys.enable(recorder()), "");
        EXPECT_EQ(GlobalHotkeys::inUse, firstChoices);
        EXPECT_TRUE(keys.worksOnlyOverX11Windows());
        ASSERT_TRUE(press({ "key", "ctrl+alt+shift+m" }, 1));
        EXPECT_EQ(fired, std::vector<Key> { Key::mark });
    }
    // Under an x11 session the same grab is not limited to X11 windows.
    setenv("XDG_SESSION_TYPE", "x11", 1);
    GlobalHotkeys keys;
    EXPECT_EQ(keys.enable(recorder()), "");
    EXPECT_FALSE(keys.worksOnlyOverX11Windows());
    unsetenv("XDG_SESSION_TYPE");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A session bus that takes the connection and never answers, as a stopped bus daemon does: the
// desktop is given up on once the bus has kept silent through a couple of seconds (sd-bus alone
// waits a minute and a half) and the keys go to X11; the next enable leaves that bus alone and
// takes the keys at once.
TEST_F(GlobalHotkeysOnTestDisplay, OnWaylandASilentBusIsGivenUpOnAndThenLeftAlone)
{
    const wendloft::test::ScratchFolder scratch;
    const wendloft::test::SilentBus bus(scratch.file("bus"));
    ASSERT_TRUE(bus.isListening());
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    {
        GlobalHotkeys keys;
        std::optional<juce::String> overX11;
        keys.onKeysOverX11 = [&overX11](const juce::String& missing) { overX11 = missing; };
        EXPECT_EQ(keys.enable(recorder()), "");
        // Up to 20 s is allowed for the give-up that follows a couple of silent seconds; the empty
        // text means no key was lost in the move to X11.
        EXPECT_TRUE(wendloft::test::runMessagesUntil([&] { return overX11.has_value(); }, 20000));
        EXPECT_EQ(overX11, juce::String());
        EXPECT_EQ(GlobalHotkeys::inUse, firstChoices);
        EXPECT_TRUE(keys.worksOnlyOverX11Windows());
        EXPECT_TRUE(press({ "key", "ctrl+alt+shift+m" }, 1));
    }
    GlobalHotkeys keys;
    EXPECT_EQ(keys.enable(recorder()), "");
    EXPECT_EQ(GlobalHotkeys::inUse, firstChoices);
    EXPECT_EQ(bus.connections(), 1);
    unsetenv("XDG_SESSION_TYPE");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A Wayland desktop with the global shortcuts portal on the test bus, and no X display: the
// keys can only come from the desktop.
class GlobalHotkeysOnTestBus : public wendloft::test::WaylandOnTestBus
{
protected:
    void SetUp() override
    {
        WaylandOnTestBus::SetUp();
        wendloft::test::becomeMessageThread();
    }

    // EXPECT rather than ASSERT because this helper returns a value; a portal that is not serving
    // lets the test go on and fail on its own checks.
    std::unique_ptr<FakeShortcutsPortal> startPortal(FakeShortcutsPortal::Behaviour behaviour)
    {
        auto portal = std::make_unique<FakeShortcutsPortal>(address, std::move(behaviour));
        EXPECT_TRUE(portal->isServing()) << "the portal could not join the test bus";
        return portal;
    }

    // Enables the keys and waits for the desktop's answer: the keys it did not give.
    std::optional<juce::String> enableAndWait(GlobalHotkeys& keys)
    {
        std::optional<juce::String> missing;
        keys.onDesktopAnswer = [&missing](const juce::String& text) { missing = text; };
        EXPECT_EQ(keys.enable([this](Key key) { fired.push_back(key); }), "");
        EXPECT_TRUE(keys.isEnabled());
        EXPECT_FALSE(keys.worksOnlyOverX11Windows());
        // The wait's result is not checked here; a time-out shows as an empty optional in the
        // caller's comparison.
        wendloft::test::runMessagesUntil([&] { return missing.has_value(); }, 5000);
        // Cleared before returning, because the callback refers to the local missing.
        keys.onDesktopAnswer = nullptr;
        return missing;
    }

    bool waitForPresses(std::size_t count)
    {
        return wendloft::test::runMessagesUntil([&] { return fired.size() >= count; }, 3000);
    }

    std::vector<Key> fired;
};

// Every shortcut granted, with trigger texts in the desktop's own spelling, which inUse is
// expected to repeat.
const std::map<std::string, std::string> allGranted { { "rec", "Shift+Ctrl+Alt+R" },
                                                      { "pause", "Shift+Ctrl+Alt+P" },
                                                      { "mark", "Shift+Ctrl+Alt+M" } };

// Sends a shortcut signal that looks like the portal's from another program on the bus.
void sendLookalike(const std::string& address, const std::string& session, const char* id)
{
    // A separate client connection, so the signal's sender is not the portal's unique name even
    // though path, interface and session match.
    sd_bus* bus = nullptr;
    ASSERT_GE(sd_bus_new(&bus), 0);
    ASSERT_GE(sd_bus_set_address(bus, address.c_str()), 0);
    ASSERT_GE(sd_bus_set_bus_client(bus, 1), 0);
    ASSERT_GE(sd_bus_start(bus), 0);
    EXPECT_GE(sd_bus_emit_signal(bus, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.GlobalShortcuts",
                                 "Activated", "osta{sv}", session.c_str(), id, static_cast<std::uint64_t>(5), 0),
              0);
    sd_bus_flush_close_unref(bus);
}

TEST_F(GlobalHotkeysOnTestBus, TheDesktopBindsTheKeysAndEachPressFiresOnce)
{
    const auto portal = startPortal({ 1, allGranted, false });
    GlobalHotkeys keys;
    EXPECT_EQ(enableAndWait(keys), juce::String());
    EXPECT_EQ(GlobalHotkeys::inUse, "REC Shift+Ctrl+Alt+R, PAUSE Shift+Ctrl+Alt+P, MARK Shift+Ctrl+Alt+M");
    const auto asked = portal->asked();
    ASSERT_EQ(asked.size(), 3u);
    const char* const ids[] = { "rec", "pause", "mark" };
    // The preferred_trigger texts enable is expected to send for the three keys.
    const char* const triggers[] = { "CTRL+ALT+SHIFT+r", "CTRL+ALT+SHIFT+p", "CTRL+ALT+SHIFT+m" };
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(asked[i].id, ids[i]);
        EXPECT_EQ(asked[i].preferredTrigger, triggers[i]);
        EXPECT_FALSE(asked[i].description.empty());
    }

    portal->press("rec", true);
    portal->press("rec", true); // held: the desktop repeats, the key does not
    portal->press("rec", false);
    portal->press("pause", true);
    // Two callbacks by now: rec once despite the repeated Activated, then pause.
    ASSERT_TRUE(waitForPresses(2));
    portal->press("pause", false);
    portal->press("rec", true);
    portal->press("mark", true);
    ASSERT_TRUE(waitForPresses(4));
    EXPECT_EQ(fired, (std::vector<Key> { Key::rec, Key::pause, Key::rec, Key::mark }));

    // Only the portal's signals for this session count.
    portal->press("pause", false);
    portal->press("pause", true, "/org/freedesktop/portal/desktop/session/1_1/someone_else");
    sendLookalike(address, portal->session(), "pause");
    // The unknown id comes from the real portal for the right session, so only its id can rule it
    // out.
    portal->press("unknown", true);
    wendloft::test::runMessagesFor(300);
    EXPECT_EQ(fired.size(), 4u);
}

TEST_F(GlobalHotkeysOnTestBus, KeysTheDesktopDoesNotGiveAreReported)
{
    struct Case
    {
        FakeShortcutsPortal::Behaviour behaviour;
        const char* missing;
        const char* inUse;
    };
    // Cases: only pause granted; rec granted with empty text and mark with Super+M, where REC
    // counts as given but is shown with no combination; the dialog declined; nothing granted.
    // Three missing keys are joined with a comma and "and", two with a comma.
    const Case cases[] = {
        { { 1, { { "pause", "Ctrl+Alt+Shift+P" } }, false }, "REC, MARK", "PAUSE Ctrl+Alt+Shift+P" },
        { { 1, { { "rec", "" }, { "mark", "Super+M" } }, false }, "PAUSE", "REC, MARK Super+M" },
        { { 1, allGranted, true }, "REC, PAUSE and MARK", "" },
        { { 1, {}, false }, "REC, PAUSE and MARK", "" },
    };
    for (const auto& c : cases)
    {
        // Each case starts a new portal; the one before is destroyed at the end of its iteration,
        // giving its bus name back for this one.
        const auto portal = startPortal(c.behaviour);
        GlobalHotkeys keys;
        EXPECT_EQ(enableAndWait(keys), juce::String(c.missing)) << c.missing;
        EXPECT_EQ(GlobalHotkeys::inUse, c.inUse) << c.missing;
    }
}

TEST_F(GlobalHotkeysOnTestBus, DisableEndsTheDesktopsSession)
{
    const auto portal = startPortal({ 1, allGranted, false });
    GlobalHotkeys keys;
    ASSERT_EQ(enableAndWait(keys), juce::String());
    const auto session = portal->session();
    keys.disable();
    EXPECT_EQ(GlobalHotkeys::inUse, "");
    // Close reaches the fake through the subtree registration on the session path it handed out.
    EXPECT_TRUE(wendloft::test::runMessagesUntil([&] { return portal->sessionClosed(); }, 3000));
    portal->press("rec", true, session);
    wendloft::test::runMessagesFor(200);
    EXPECT_TRUE(fired.empty());
}

TEST_F(GlobalHotkeysOnTestBus, WithoutTheDesktopsShortcutsTheKeysGoToX11)
{
    // Here X11 has no display either, so no key exists and the desktop's answer never comes.
    std::unique_ptr<FakeShortcutsPortal> portal;
    // First pass: no portal on the test bus at all; second: a portal whose version property is
    // absent.
    for (const bool portalWithoutShortcuts : { false, true })
    {
        if (portalWithoutShortcuts)
            portal = startPortal({ 0, allGranted, false });
        GlobalHotkeys keys;
        bool answered = false;
        std::optional<juce::String> overX11;
        keys.onDesktopAnswer = [&answered](const juce::String&) { answered = true; };
        keys.onKeysOverX11 = [&overX11](const juce::String& missing) { overX11 = missing; };
        // The bus is asked without waiting for it: what came of it comes later.
        EXPECT_EQ(keys.enable([](Key) {}), "");
        // With no display either, the X11 fallback takes nothing, so all three keys are named and
        // the keys stay disabled.
        ASSERT_TRUE(wendloft::test::runMessagesUntil([&] { return overX11.has_value(); }, 5000));
        EXPECT_EQ(*overX11, "REC, PAUSE and MARK");
        EXPECT_FALSE(keys.isEnabled());
        wendloft::test::runMessagesFor(100);
        EXPECT_FALSE(answered);
    }
}

TEST(GlobalHotkeys, WithoutADisplayNoKeyExists)
{
    // Without DISPLAY, enable fails at once and returns the missing keys directly rather than
    // through a callback.
    unsetenv("DISPLAY");
    GlobalHotkeys keys;
    EXPECT_EQ(keys.enable([](Key) {}), "REC, PAUSE and MARK");
    EXPECT_FALSE(keys.isEnabled());
    EXPECT_EQ(GlobalHotkeys::inUse, "");
}

TEST(GlobalHotkeys, EventsForOtherKeysAreLeftUnhandled)
{
    std::vector<Key> fired;
    GlobalHotkeys::Window window([&](Key key) { fired.push_back(key); });
    // pressed returns false for 4 and 0 and fires nothing; 2 fires pause on its first press, not
    // again while it stays pressed, and again after a release.
    EXPECT_FALSE(GlobalHotkeys::Window::pressed(window, 4, true));
    EXPECT_FALSE(GlobalHotkeys::Window::pressed(window, 0, true));
    EXPECT_TRUE(GlobalHotkeys::Window::pressed(window, 2, true));
    EXPECT_TRUE(GlobalHotkeys::Window::pressed(window, 2, true));
    EXPECT_TRUE(GlobalHotkeys::Window::pressed(window, 2, false));
    EXPECT_TRUE(GlobalHotkeys::Window::pressed(window, 2, true));
    EXPECT_EQ(fired, (std::vector<Key> { Key::pause, Key::pause }));
}

class IdleTimeOnTestDisplay : public wendloft::test::OnTestDisplay
{
};

TEST_F(IdleTimeOnTestDisplay, CountsFromTheLastKeyOrPointerUse)
{
    // Two moves, so the pointer surely changes position and counts as input.
    ASSERT_TRUE(xdotool({ "mousemove", "10", "10", "mousemove", "200", "150" }));
    EXPECT_LT(wendloft::secondsSinceLastInput(), 1.0);
    juce::Thread::sleep(1500);
    // 1.2 rather than 1.5 leaves a margin below the 1.5 s slept.
    EXPECT_GE(wendloft::secondsSinceLastInput(), 1.2);
    ASSERT_TRUE(xdotool({ "key", "shift" }));
    // A key press alone resets the count as well.
    EXPECT_LT(wendloft::secondsSinceLastInput(), 1.0);
}
