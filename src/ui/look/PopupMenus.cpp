/*
 * Builds pop-up menu items from text that may carry a tabbed key, and tells which presses should
 * open a menu.
 */
#include "ui/look/PopupMenus.h"

namespace wendloft::ui
{
void addMenuItem(juce::PopupMenu& menu, int id, const juce::String& text, bool enabled, bool ticked)
{
    // With no tab, the whole text becomes the item's text and the key column stays empty.
    juce::PopupMenu::Item item(text.upToFirstOccurrenceOf("\t", false, false));
    item.itemID = id;
    item.shortcutKeyDescription = text.fromFirstOccurrenceOf("\t", false, false);
    item.isEnabled = enabled;
    item.isTicked = ticked;
    menu.addItem(std::move(item));
}

bool isMenuClick(const juce::ModifierKeys& mods)
{
    return mods.isPopupMenu() || mods.isCtrlDown();
}
} // namespace wendloft::ui
