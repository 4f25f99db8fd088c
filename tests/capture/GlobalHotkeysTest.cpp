#include "DisplayFixture.h"
#include "support/MessageLoop.h"

#include "capture/GlobalHotkeysMac.h"
#include "capture/InputPermissionMac.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <vector>

using wendloft::ui::GlobalHotkeys;
using Key = GlobalHotkeys::Key;

namespace
{
const juce::String firstChoices = "REC Ctrl+Alt+Shift+R, PAUSE Ctrl+Alt+Shift+P, MARK Ctrl+Alt+Shift+M";

// Another program on the display holding key combinations.
class OtherProgram
{
public:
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
        XGrabKey(display, XKeysymToKeycode(display, key), modifiers, DefaultRootWindow(display), False,
                 GrabModeAsync, GrabModeAsync);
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

    ASSERT_TRUE(press({ "key", "ctrl+alt+shift+r" }, 2));
    EXPECT_EQ(fired, (std::vector<Key> { Key::rec, Key::rec }));
}

TEST_F(GlobalHotkeysOnTestDisplay, KeysHeldByAnotherProgramFallBackOrAreReported)
{
    OtherProgram other;
    ASSERT_TRUE(other.grab(XK_r, ControlMask | Mod1Mask | ShiftMask));
    GlobalHotkeys keys;
    EXPECT_EQ(keys.enable(recorder()), "");
    EXPECT_EQ(GlobalHotkeys::inUse, "REC Ctrl+Alt+Shift+F9, PAUSE Ctrl+Alt+Shift+P, MARK Ctrl+Alt+Shift+M");
    ASSERT_TRUE(press({ "key", "ctrl+alt+shift+F9" }, 1));
    EXPECT_EQ(fired, std::vector<Key> { Key::rec });

    keys.disable(); // until then the fallback is ours, and another grab of it would be refused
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

TEST(GlobalHotkeys, WithoutADisplayNoKeyExists)
{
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
    ASSERT_TRUE(xdotool({ "mousemove", "10", "10", "mousemove", "200", "150" }));
    EXPECT_LT(wendloft::secondsSinceLastInput(), 1.0);
    juce::Thread::sleep(1500);
    EXPECT_GE(wendloft::secondsSinceLastInput(), 1.2);
    ASSERT_TRUE(xdotool({ "key", "shift" }));
    EXPECT_LT(wendloft::secondsSinceLastInput(), 1.0);
}
