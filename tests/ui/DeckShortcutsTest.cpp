// The deck's key table: which key with which modifiers asks for what, Ctrl being the command
// key, and nothing at all while shortcuts are off.
#include "ui/deck/DeckShortcuts.h"

#include <gtest/gtest.h>

namespace wendloft::ui
{
namespace
{
using juce::KeyPress;
using juce::ModifierKeys;
using C = DeckCommand;
// Short names for the two views so each row fits on one line; only the rows for V, L and S use the
// advanced view, the rest use simple.
constexpr auto simple = Session::View::simple;
constexpr auto advanced = Session::View::advanced;

// One expectation: a key press, the view it is pressed in, and the command and decibel step
// deckShortcutFor must return for it with shortcuts on.
struct Row
{
    // Streamed after each failed check, so a failure inside the loop names its row.
    const char* what;
    KeyPress key;
    Session::View view;
    DeckCommand command;
    // Defaults to 0 so rows other than changeGain need not give it, and those rows then also check
    // that no step comes back; e.g. Up expects 1.0 and Shift+Down expects -3.0.
    float db = 0.0f;
};

// Modifier flags as plain ints so a row can combine them with |, as ctrl | shift does for
// Ctrl+Shift+Z.
const int none = 0;
const int shift = ModifierKeys::shiftModifier;
const int ctrl = ModifierKeys::ctrlModifier;
const int alt = ModifierKeys::altModifier;

// The KeyPress carries no text character (the 0), so only the key code and the modifiers can
// decide the command.
KeyPress key(int code, int mods = none)
{
    return KeyPress(code, ModifierKeys(mods), 0);
}

TEST(DeckShortcuts, EachKeyAsksForItsCommand)
{
    const Row rows[] = {
        { "Space", key(KeyPress::spaceKey), simple, C::togglePlay },
        { "Shift+Space is not PLAY", key(KeyPress::spaceKey, shift), simple, C::unused },
        { "r", key('r'), simple, C::record },
        { "Shift+R", key('R', shift), simple, C::record },
        { "Alt+R", key('R', alt), simple, C::record },
        { "Ctrl+R", key('R', ctrl), simple, C::unused },
        { "P", key('P'), simple, C::pause },
        { "Home", key(KeyPress::homeKey), simple, C::goToStart },
        { "Ctrl+Home", key(KeyPress::homeKey, ctrl), simple, C::unused },
        { "End", key(KeyPress::endKey), simple, C::goToEnd },
        { "Delete", key(KeyPress::deleteKey), simple, C::deleteSelection },
        { "Backspace", key(KeyPress::backspaceKey), simple, C::deleteSelection },
        { "K", key('K'), simple, C::keepSelection },
        { "N", key('N'), simple, C::normalize },
        { "Up", key(KeyPress::upKey), simple, C::changeGain, 1.0f },
        { "Shift+Up", key(KeyPress::upKey, shift), simple, C::changeGain, 3.0f },
        { "Ctrl+Up still raises by 1 dB", key(KeyPress::upKey, ctrl), simple, C::changeGain, 1.0f },
        { "Down", key(KeyPress::downKey), simple, C::changeGain, -1.0f },
        { "Shift+Down", key(KeyPress::downKey, shift), simple, C::changeGain, -3.0f },
        { "V in the advanced view", key('V'), advanced, C::reverse },
        { "V in the simple view", key('V'), simple, C::unused },
        { "L in the advanced view", key('L'), advanced, C::toggleLoop },
        { "L in the simple view", key('L'), simple, C::unused },
        { "Ctrl+Z", key('Z', ctrl), simple, C::undo },
        { "Ctrl+Shift+Z", key('Z', ctrl | shift), simple, C::redo },
        { "plain Z", key('Z'), simple, C::unused },
        { "Ctrl+Y", key('Y', ctrl), simple, C::redo },
        { "Ctrl+A", key('A', ctrl), simple, C::selectAll },
        { "Ctrl+S", key('S', ctrl), simple, C::saveMenu },
        { "Ctrl+O", key('O', ctrl), simple, C::openFile },
        { "S", key('S'), advanced, C::splitAtPlayhead },
        { "Shift+S", key('S', shift), advanced, C::splitAtPlayhead },
        { "Alt+S", key('S', alt), advanced, C::unused },
        { "F", key('F'), simple, C::zoomToFit },
        { "H", key('H'), simple, C::zoomIn },
        { "G", key('G'), simple, C::zoomOut },
        { "Escape", key(KeyPress::escapeKey), simple, C::escape },
        { "Shift+Escape", key(KeyPress::escapeKey, shift), simple, C::unused },
        { "Left", key(KeyPress::leftKey), simple, C::seek },
        { "Ctrl+Right goes to the seek handler, which declines it", key(KeyPress::rightKey, ctrl), simple, C::seek },
        { "Q", key('Q'), simple, C::unused },
        { "F5", key(KeyPress::F5Key), simple, C::unused },
    };
    for (const auto& row : rows)
    {
        // The third argument turns shortcuts on; the test below passes false.
        const auto got = deckShortcutFor(row.key, row.view, true);
        EXPECT_EQ(got.command, row.command) << row.what;
        // The float comparison is exact, so a table step must match the returned step to the bit.
        EXPECT_EQ(got.db, row.db) << row.what;
    }
}

TEST(DeckShortcuts, WithShortcutsOffEveryKeyIsUsedUpAndDoesNothing)
{
    // Keys that ask for commands with shortcuts on (Space, R, Ctrl+Z) and one that asks for
    // nothing (Q, unused in the table above) must all come back as swallowed, not unused.
    for (const auto& k : { key(KeyPress::spaceKey), key('R'), key('Z', ctrl), key('Q') })
        EXPECT_EQ(deckShortcutFor(k, simple, false).command, C::swallowed);
}
} // namespace
} // namespace wendloft::ui
