#pragma once

// Finds a pop-up panel's controls as a user sees them: a key by its caption, the text boxes in
// the order they sit in the panel.

#include "ui/DeckHarness.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace wendloft::test
{
inline void forEachChild(juce::Component& parent, const std::function<void(juce::Component&)>& visit)
{
    for (auto* child : parent.getChildren())
    {
        visit(*child);
        forEachChild(*child, visit);
    }
}

// The n-th button (in child order) captioned `caption`; null when there is none.
inline juce::Button* keyCaptioned(juce::Component& panel, const juce::String& caption, int nth = 0)
{
    std::vector<juce::Button*> found;
    forEachChild(panel, [&](juce::Component& c) {
        if (auto* button = dynamic_cast<juce::Button*>(&c); button != nullptr && button->getButtonText() == caption)
            found.push_back(button);
    });
    return (int) found.size() > nth ? found[(size_t) nth] : nullptr;
}

// Clicks that key as a user would; a missing key fails the test.
inline void press(juce::Component& panel, const juce::String& caption, int nth = 0)
{
    if (auto* key = keyCaptioned(panel, caption, nth))
        click(*key);
    else
        ADD_FAILURE() << "no key \"" << caption << "\" #" << nth;
}

// Whether that key is lit (chosen); a missing key fails the test.
inline bool lit(juce::Component& panel, const juce::String& caption, int nth = 0)
{
    if (auto* key = keyCaptioned(panel, caption, nth))
        return key->getToggleState();
    ADD_FAILURE() << "no key \"" << caption << "\" #" << nth;
    return false;
}

inline std::vector<juce::TextEditor*> textBoxes(juce::Component& panel)
{
    std::vector<juce::TextEditor*> boxes;
    forEachChild(panel, [&](juce::Component& c) {
        if (auto* box = dynamic_cast<juce::TextEditor*>(&c))
            boxes.push_back(box);
    });
    return boxes;
}

// A call-out box around a panel, inside a plain parent component instead of on the desktop,
// as the program's call-out boxes hold their panels.
struct BoxedPanel
{
    struct Area : juce::Component
    {
        Area() { setSize(1200, 800); }
    };

    explicit BoxedPanel(juce::Component& panel) : box(panel, { 480, 600, 40, 20 }, &parent) {}

    Area parent;
    juce::CallOutBox box;
};

// Types a whole text into a box as the user would; the box's change message is run.
inline void typeInto(juce::TextEditor& box, const juce::String& text)
{
    box.setText(text, true);
    flushMessages();
}
} // namespace wendloft::test
