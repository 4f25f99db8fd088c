/*
 * Turns a key press on the deck into a DeckCommand, and for the vertical arrows a gain step,
 * without carrying anything out. deckShortcutFor tries the cases in a fixed order: shortcuts off,
 * then the arrows, then named keys with no modifier, then Ctrl combinations, and last the letter
 * table. Every helper returns an unused command when nothing matches, and that tells the caller to
 * pass the key on.
 */
#include "ui/deck/DeckShortcuts.h"

namespace wendloft::ui
{
namespace
{
// Letters are matched by their upper-case key code, whatever Shift says.
bool isLetter(const juce::KeyPress& key, char letter)
{
    return juce::CharacterFunctions::toUpperCase((juce::juce_wchar) key.getKeyCode()) == (juce::juce_wchar) letter;
}

// Named keys count here only with no modifier held. With Shift, Space falls through to the letter
// table and comes back unused.
DeckShortcut plainKey(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::spaceKey)
        return { DeckCommand::togglePlay };
    if (code == juce::KeyPress::homeKey)
        return { DeckCommand::goToStart };
    if (code == juce::KeyPress::endKey)
        return { DeckCommand::goToEnd };
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        return { DeckCommand::deleteSelection };
    if (code == juce::KeyPress::escapeKey)
        return { DeckCommand::escape };
    return {};
}

DeckShortcut commandKey(const juce::KeyPress& key)
{
    const bool shift = key.getModifiers().isShiftDown();
    if (isLetter(key, 'Z'))
        return { shift ? DeckCommand::redo : DeckCommand::undo };
    if (isLetter(key, 'Y'))
        return { DeckCommand::redo };
    if (isLetter(key, 'A'))
        return { DeckCommand::selectAll };
    if (isLetter(key, 'S'))
        return { DeckCommand::saveMenu };
    if (isLetter(key, 'O'))
        return { DeckCommand::openFile };
    return {};
}

DeckShortcut letterKey(const juce::KeyPress& key, Session::View view)
{
    const bool advanced = view == Session::View::advanced;
    const struct
    {
        char letter;
        DeckCommand command;
        bool advancedOnly;
    } table[] = {
        { 'R', DeckCommand::record, false },        { 'P', DeckCommand::pause, false },
        { 'K', DeckCommand::keepSelection, false }, { 'N', DeckCommand::normalize, false },
        { 'V', DeckCommand::reverse, true },        { 'L', DeckCommand::toggleLoop, true },
        { 'F', DeckCommand::zoomToFit, false },     { 'H', DeckCommand::zoomIn, false },
        { 'G', DeckCommand::zoomOut, false },
    };
    // The first matching row wins. Advanced-only rows are skipped in the simple view, so there V
    // and L return unused. No other modifier is checked, so Shift+R still records.
    for (const auto& row : table)
        if (isLetter(key, row.letter) && (advanced || ! row.advancedOnly))
            return { row.command };
    // Ctrl+S never gets this far, because Ctrl keys return from commandKey. S with Alt held gives
    // unused.
    if (isLetter(key, 'S') && ! key.getModifiers().isAltDown())
        return { DeckCommand::splitAtPlayhead };
    return {};
}
} // namespace

DeckShortcut deckShortcutFor(const juce::KeyPress& key, Session::View view, bool shortcutsOn)
{
    if (! shortcutsOn)
        return { DeckCommand::swallowed };
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        return { DeckCommand::seek };
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        // Down negates the step, so Shift+Down gives changeGain with db -3.
        const float step = mods.isShiftDown() ? 3.0f : 1.0f;
        return { DeckCommand::changeGain, code == juce::KeyPress::upKey ? step : -step };
    }
    if (! mods.isAnyModifierKeyDown())
        if (const auto plain = plainKey(key); plain.command != DeckCommand::unused)
            return plain;
    // Once Ctrl is down the letter table is never tried, even when commandKey finds no match.
    if (mods.isCommandDown())
        return commandKey(key);
    return letterKey(key, view);
}
} // namespace wendloft::ui
