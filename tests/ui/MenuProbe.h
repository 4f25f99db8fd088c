#pragma once

// Reads a pop-up menu as lines a test can compare: one per item, header, separator and
// sub-menu, with the sub-menus' items indented.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace wendloft::test
{
// "12 WAV  -  24-bit [x]" for a ticked item, "- 98 note" for a disabled one, "1 Open... | Ctrl+O"
// for one with a key in the key column, "# header", "---" for a separator, "> title" (with
// " [x]" when ticked) before a sub-menu's indented lines.
inline void describeMenu(const juce::PopupMenu& menu, std::vector<std::string>& lines, const std::string& indent = {})
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        std::string line = indent;
        if (item.isSeparator)
            line += "---";
        else if (item.isSectionHeader)
            line += "# " + item.text.toStdString();
        else if (item.subMenu != nullptr)
        {
            line += std::string(item.isEnabled ? "" : "- ") + "> " + item.text.toStdString();
            if (item.isTicked)
                line += " [x]";
        }
        else
        {
            line += std::string(item.isEnabled ? "" : "- ") + std::to_string(item.itemID) + " " + item.text.toStdString();
            if (item.shortcutKeyDescription.isNotEmpty())
                line += " | " + item.shortcutKeyDescription.toStdString();
            if (item.isTicked)
                line += " [x]";
        }
        lines.push_back(line);
        if (item.subMenu != nullptr)
            describeMenu(*item.subMenu, lines, indent + "  ");
    }
}

inline std::vector<std::string> menuLines(const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    describeMenu(menu, lines);
    return lines;
}
} // namespace wendloft::test
