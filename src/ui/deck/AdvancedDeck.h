#pragma once

#include "ui/deck/ChannelStrip.h"
#include "ui/deck/DeckBase.h"
#include "ui/deck/TrackLanes.h"

namespace wendloft::ui
{
// The multitrack deck of the advanced view: the shared deck furniture, the track lanes with
// their headers, the selected track's channel strip and the master strip, and four keys of
// its own: HIDE EFFECTS and HIDE MASTER (give the lanes the strips' room), SPLIT and SCISSORS.
class AdvancedDeck : public DeckBase
{
public:
    static constexpr int width = 1500;
    static constexpr int height = 846;

    explicit AdvancedDeck(Session& session);
    ~AdvancedDeck() override;
    using DeckBase::refreshTick;

    // The width the lanes get with the strips now shown.
    int lanesWidth() const;

    void resized() override;
    void refreshParts(double dt) override;
    void zoomBy(double factor) override;
    void zoomToFit() override;
    void paintStatic(juce::Graphics& g) override;

    SmallKey hideEffectsKey { "HIDE EFFECTS" }, hideMasterKey { "HIDE MASTER" }, splitKey { "SPLIT (S)" },
        scissorsKey { "SCISSORS" };
    bool showTrackEffects = true;
    bool showMasterStrip = true;
    TrackLanes lanes;
    ChannelStrip trackChannelStrip;
    ChannelStrip masterChannelStrip;

private:
    void setUpOwnKeys();
    void placeParts();
    void paintTexts(juce::Graphics& g);
    void paintNamePlate(juce::Graphics& g);
    void refreshOwnKeys();
};
} // namespace wendloft::ui
