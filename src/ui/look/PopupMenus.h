#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui
{
// How the program's pop-up menus are filled and asked for on this desktop.

// Adds an item whose text may end in its key after a tab ("Cut the selection\tDel"): the text
// before the tab is the item's, the part after it goes to the menu's key column.
void addMenuItem(juce::PopupMenu& menu, int id, const juce::String& text, bool enabled = true, bool ticked = false);

// Whether a press asks for a pop-up menu: the right button, or a click with Ctrl held (JUCE
// counts only the right button here).
bool isMenuClick(const juce::ModifierKeys& mods);
} // namespace wendloft::ui
