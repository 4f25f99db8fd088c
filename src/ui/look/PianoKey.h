#pragma once

#include "ui/look/KeySymbol.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace wendloft::ui
{
// The large piano-style transport key with its glyph. It draws no caption: the deck engraves
// the captions on its face. A key with a menu opens it on a right-click or Ctrl+click instead
// of pressing.
class PianoKey : public juce::Button
{
public:
    PianoKey(const juce::String& caption, KeySymbol symbol, bool recordKey);

    // Called for a right-click or control-click; when empty such a click presses the key.
    std::function<void()> onRightClick;

    // Shows the key held down without a press (PLAY while playing); repaints on a change.
    void setLatched(bool shouldBeLatched);
    bool isLatched() const { return latched; }
    KeySymbol getSymbol() const { return symbol; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    // The glyph of a symbol for a glyph box of side s centred on the origin; empty for a value
    // that names no glyph.
    static juce::Path glyph(KeySymbol symbol, float s);

private:
    KeySymbol symbol;
    bool recordKey;
    bool latched = false;
    bool rightClickDown = false;
};
} // namespace wendloft::ui
