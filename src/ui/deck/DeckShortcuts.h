#pragma once

#include "session/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui
{
// What a key pressed on the deck asks for. The deck carries the command out; the arrows
// that move the playhead go through handleTimelineSeekKey.
enum class DeckCommand
{
    unused,       // not the deck's key: pass it on
    swallowed,    // shortcuts are off: the key is used up and does nothing
    seek,         // Left or Right arrow
    togglePlay,
    record,
    pause,
    goToStart,
    goToEnd,
    deleteSelection,
    keepSelection,
    normalize,
    changeGain, // Up or Down arrow, by DeckShortcut::db
    reverse,
    toggleLoop,
    undo,
    redo,
    selectAll,
    saveMenu,
    openFile,
    splitAtPlayhead,
    zoomToFit,
    zoomIn,
    zoomOut,
    escape
};

struct DeckShortcut
{
    DeckCommand command = DeckCommand::unused;
    float db = 0.0f;
};

// The deck's key table, tried from the top; Ctrl is the command key here.
DeckShortcut deckShortcutFor(const juce::KeyPress& key, Session::View view, bool shortcutsOn);
} // namespace wendloft::ui
