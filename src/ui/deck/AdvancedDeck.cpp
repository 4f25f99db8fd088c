#include "ui/deck/AdvancedDeck.h"

#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"

namespace wendloft::ui
{
AdvancedDeck::AdvancedDeck(Session& s) : DeckBase(s, width, height)
{
    for (auto* child : getChildren())
        child->setVisible(false);
}

void AdvancedDeck::paintStatic(juce::Graphics& g)
{
    paintBody(g);
    drawEngraved(g, "ADVANCED DECK - NOT BUILT YET", getLocalBounds().toFloat(), juce::Justification::centred,
                 fonts::label(28.0f, true));
}
} // namespace wendloft::ui
