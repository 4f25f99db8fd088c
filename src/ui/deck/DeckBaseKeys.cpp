/*
 * Turns key presses into Session commands and menus. keyPressed asks deckShortcutFor for a command
 * for the key in the current view; an unused key returns false so another component may handle it,
 * and every other command uses the key up. The arrow keys go to handleTimelineSeekKey, which
 * leaves them to a focused control that moves with the arrows itself. escape and the play-mode
 * menu are reached from here and from the PLAY key.
 */
#include "ui/deck/DeckBase.h"

#include "ui/deck/DeckMenus.h"
#include "ui/deck/DeckShortcuts.h"
#include "ui/look/TapeFader.h"
#include "ui/look/TapeKnob.h"

namespace wendloft::ui
{
namespace
{
// A control that uses the arrow keys itself.
bool takesArrows(juce::Component* c)
{
    // Covers text boxes, sliders, combo boxes, buttons, knobs and faders, whether JUCE's own or
    // the deck's.
    return dynamic_cast<juce::TextEditor*>(c) != nullptr || dynamic_cast<juce::Slider*>(c) != nullptr
           || dynamic_cast<juce::ComboBox*>(c) != nullptr || dynamic_cast<juce::Button*>(c) != nullptr
           || dynamic_cast<TapeKnob*>(c) != nullptr || dynamic_cast<TapeFader*>(c) != nullptr;
}
} // namespace

bool handleTimelineSeekKey(Session& session, const juce::KeyPress& key, juce::Component* focused)
{
    const int code = key.getKeyCode();
    if (code != juce::KeyPress::leftKey && code != juce::KeyPress::rightKey)
        return false;
    const auto mods = key.getModifiers();
    // Arrows with Ctrl, Alt or Command are left to other handlers; Shift is allowed and picks the
    // larger step.
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;
    // Walks up from the focused component, so a child inside a slider or text box blocks the seek
    // too.
    for (auto* c = focused; c != nullptr; c = c->getParentComponent())
        if (takesArrows(c))
            return false;
    const double seconds = mods.isShiftDown() ? 30.0 : 5.0;
    // Left moves back: Shift+Left seeks by -30 s, Right by +5 s.
    session.seekBySeconds(code == juce::KeyPress::leftKey ? -seconds : seconds);
    return true;
}

bool DeckBase::keyPressed(const juce::KeyPress& key)
{
    const auto shortcut = deckShortcutFor(key, session.getView(), keyboardShortcuts);
    switch (shortcut.command)
    {
        case DeckCommand::unused: return false;
        case DeckCommand::swallowed: return true;
        // Returns false when the arrow was left to a focused control, so that control still gets
        // the key.
        case DeckCommand::seek: return handleTimelineSeekKey(session, key, juce::Component::getCurrentlyFocusedComponent());
        case DeckCommand::togglePlay: session.togglePlay(); break;
        case DeckCommand::record: session.record(); break;
        case DeckCommand::pause: session.pause(); break;
        case DeckCommand::goToStart: session.goToStart(); break;
        case DeckCommand::goToEnd: session.goToEnd(); break;
        case DeckCommand::deleteSelection: session.deleteTimelineSelection(); break;
        case DeckCommand::keepSelection: session.keepSelection(); break;
        case DeckCommand::normalize: session.normalize(); break;
        case DeckCommand::changeGain: session.changeSelectionGain(shortcut.db); break;
        case DeckCommand::reverse: session.reverseSelection(); break;
        case DeckCommand::toggleLoop: session.setLoop(! session.isLoopOn()); break;
        case DeckCommand::undo: session.undo(); break;
        case DeckCommand::redo: session.redo(); break;
        case DeckCommand::selectAll: session.selectAll(); break;
        case DeckCommand::saveMenu: showSaveMenu(); break;
        case DeckCommand::openFile: chooseFileToLoad(false); break;
        case DeckCommand::splitAtPlayhead: session.splitAtPlayhead(); break;
        case DeckCommand::zoomToFit: zoomToFit(); break;
        // The zoom steps are inverses: 0.625 × 1.6 = 1, so zooming in and then out gives back the
        // same view.
        case DeckCommand::zoomIn: zoomBy(0.625); break;
        case DeckCommand::zoomOut: zoomBy(1.6); break;
        case DeckCommand::escape: escape(); break;
    }
    return true;
}

void DeckBase::escape()
{
    // Escape undoes one thing at a time: it disarms the scissors first, else stops when nothing is
    // selected, else clears the selection.
    if (session.scissorsArmed)
    {
        session.scissorsArmed = false;
        // The flag is set directly, so listeners are told here.
        session.sendChangeMessage();
    }
    else if (session.getSelection().isEmpty())
        session.stop();
    else
        session.setSelection({ 0, 0 });
}

void DeckBase::showPlayModeMenu()
{
    juce::Component::SafePointer<DeckBase> deck(this);
    dialogs->showMenu(deckMenus::playModeMenu(session), playKey, [deck](int id) {
        // Ids 1 to 4 map to PlayMode values 0 to 3; 0, meaning dismissed, and any other id are
        // ignored.
        if (deck != nullptr && id >= 1 && id <= 4)
            deck->session.setPlayMode((Session::PlayMode) (id - 1));
    });
}
} // namespace wendloft::ui
