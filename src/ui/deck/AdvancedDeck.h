#pragma once

#include "ui/deck/DeckBase.h"

namespace wendloft::ui
{
// The multitrack deck of the advanced view. For now only its bare deck face at the advanced
// design size, with a line that says the deck's parts are still to come: no lanes, no strips.
class AdvancedDeck : public DeckBase
{
public:
    static constexpr int width = 1500;
    static constexpr int height = 846;

    explicit AdvancedDeck(Session& session);
    using DeckBase::refreshTick;

    void refreshParts(double) override {}
    void zoomBy(double) override {}
    void zoomToFit() override {}
    void paintStatic(juce::Graphics& g) override;
};
} // namespace wendloft::ui
