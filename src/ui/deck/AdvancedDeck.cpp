/*
 * Lays out the advanced multitrack deck on top of DeckBase: the track lanes, the selected track's
 * channel strip, the master strip and four keys of its own. Whether each strip is shown comes from
 * the settings at construction, and a click on HIDE EFFECTS or HIDE MASTER flips it, stores it
 * back and lays the deck out again. Every part sits at fixed design coordinates. The lanes take
 * whatever width the shown strips leave. On each refresh tick the deck updates its own keys from
 * the session, collects meters, and then refreshes the lanes and both strips.
 */
#include "ui/deck/AdvancedDeck.h"

#include "model/PlatformText.h"
#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

namespace wendloft::ui
{
namespace
{
// The dark band behind the transport keys, in design units.
const juce::Rectangle<float> bandArea { 34.0f, 700.0f, 806.0f, 136.0f };
// The strips are 180 wide, with the track strip at x 1100 and the master strip at x 1292 (1292 +
// 180 = 1472, the lanes' rightmost edge). lanesGap keeps the lanes 16 units clear of the first
// shown strip.
constexpr int stripWidth = 180;
constexpr int trackStripX = 1100;
constexpr int masterStripX = 1292;
constexpr int lanesX = 40;
constexpr int lanesRight = 1472;
constexpr int lanesGap = 16;

// One key in the small row above the band: its x and width; the row's y and height are the same
// for all of them.
struct KeyPlace
{
    juce::Component* key;
    int x, width;
};

// Scissors can be armed only in these modes; in any other mode the key is disabled.
bool scissorsAllowed(Session::Mode mode)
{
    using Mode = Session::Mode;
    return mode == Mode::noTake || mode == Mode::stopped || mode == Mode::playing || mode == Mode::paused
           || mode == Mode::winding;
}

// Reads the literal's bytes as UTF-8, so text with non-ASCII characters arrives intact rather than
// being read as plain ASCII.
juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}
} // namespace

AdvancedDeck::AdvancedDeck(Session& s)
    : DeckBase(s, width, height), lanes(s), trackChannelStrip(s, ChannelStrip::Kind::trackStrip),
      masterChannelStrip(s, ChannelStrip::Kind::masterStrip)
{
    addAndMakeVisible(lanes);
    addAndMakeVisible(trackChannelStrip);
    addAndMakeVisible(masterChannelStrip);
    auto& settings = session.getSettings();
    // The flags are read before the keys are set up and laid out, so the first layout uses the
    // stored choice; with nothing stored both strips show.
    showTrackEffects = settings.getBoolValue("showTrackEffects", true);
    showMasterStrip = settings.getBoolValue("showMasterStrip", true);
    setUpOwnKeys();
    autoRecSwitch.setVisible(true);
    loopSwitch.setVisible(true);
    recKey.setTooltip("Record onto the armed track (R), from the playhead - the other tracks play along");
    ejectKey.setTooltip(platformText("Scrap the selected track's take, or the whole tape - Ctrl+Z brings it back"));
    // Called directly because a resize during DeckBase's construction could not reach this
    // override; it puts the key texts and strip visibility in line with the loaded flags.
    resized();
}

AdvancedDeck::~AdvancedDeck() = default;

void AdvancedDeck::setUpOwnKeys()
{
    for (auto* key : { &hideEffectsKey, &hideMasterKey, &splitKey, &scissorsKey })
    {
        // Clicking these keys leaves keyboard focus where it was.
        key->setWantsKeyboardFocus(false);
        addAndMakeVisible(key);
    }
    hideEffectsKey.onClick = [this] {
        // Flip, store under the same key the constructor reads, then lay the deck out again so the
        // lanes take or give back the strip's room.
        showTrackEffects = ! showTrackEffects;
        session.getSettings().setValue("showTrackEffects", showTrackEffects);
        resized();
    };
    hideMasterKey.onClick = [this] {
        showMasterStrip = ! showMasterStrip;
        session.getSettings().setValue("showMasterStrip", showMasterStrip);
        resized();
    };
    hideEffectsKey.setTooltip("Hide/show the selected track's effects strip to give the timeline more room; processing "
                              "stays on");
    hideMasterKey.setTooltip("Hide/show the master strip to give the timeline more room; the mix stays unchanged");

    splitKey.onClick = [this] { session.splitAtPlayhead(); };
    scissorsKey.onClick = [this] {
        // The flag lives in the session. The change message lets the session's other listeners see
        // it, and refreshOwnKeys shows it on the key.
        session.scissorsArmed = ! session.scissorsArmed;
        session.sendChangeMessage();
    };
    splitKey.setTooltip("Split a clip on the selected track at the playhead (S). Undo joins it again.");
    scissorsKey.setTooltip("Scissors: click inside a clip to split it. Escape returns to normal editing.");
}

// With both strips shown: right = 1100 - 16 = 1084, width 1044. With only one shown, that strip
// sits at 1292, so right = 1276 and width 1236. With neither shown the lanes run to 1472, width
// 1432.
int AdvancedDeck::lanesWidth() const
{
    int right = lanesRight;
    if (showMasterStrip)
        right = masterStripX - lanesGap;
    if (showTrackEffects)
        right = (showMasterStrip ? trackStripX : masterStripX) - lanesGap;
    return right - lanesX;
}

// Places the parts, then sets the key texts and strip visibility from the two flags, hides
// pitchKey (this deck always hides it), resets faceCache and repaints the whole deck.
void AdvancedDeck::resized()
{
    placeParts();
    hideEffectsKey.setButtonText(showTrackEffects ? "HIDE EFFECTS" : "SHOW EFFECTS");
    hideMasterKey.setButtonText(showMasterStrip ? "HIDE MASTER" : "SHOW MASTER");
    trackChannelStrip.setVisible(showTrackEffects);
    masterChannelStrip.setVisible(showMasterStrip);
    pitchKey.setVisible(false);
    faceCache = {};
    repaint();
}

void AdvancedDeck::placeParts()
{
    // The top row, all at y 24: mode switch, colours, split, scissors, grip and batch, then the
    // two hide keys above their strips.
    modeSwitch.setBounds(400, 24, 180, 26);
    colorsKey.setBounds(592, 24, 66, 26);
    splitKey.setBounds(670, 24, 94, 26);
    scissorsKey.setBounds(772, 24, 100, 26);
    grip.setBounds(880, 24, 102, 26);
    batchKey.setBounds(990, 24, 102, 26);
    hideEffectsKey.setBounds(trackStripX, 24, stripWidth, 26);
    hideMasterKey.setBounds(masterStripX, 24, stripWidth, 26);
    cassette.setBounds(40, 70, 300, 210);
    leftMeter.setBounds(352, 70, 236, 111);
    rightMeter.setBounds(598, 70, 236, 111);
    counter.setBounds(352, 190, 482, 90);
    sourceBox.setBounds(850, 92, 234, 26);
    fullLevelSwitch.setBounds(850, 126, 234, 22);
    autoRecSwitch.setBounds(850, 152, 234, 22);
    loopSwitch.setBounds(850, 178, 234, 22);

    // The small key row at y 662, between the lanes' bottom (290 + 362 = 652) and the key band
    // starting at 700.
    const KeyPlace smallKeys[] = { { &cutKey, 40, 56 },        { &keepKey, 100, 56 },   { &normalizeKey, 160, 92 },
                                   { &louderKey, 256, 70 },    { &quieterKey, 330, 74 }, { &reverseKey, 408, 78 },
                                   { &undoKey, 490, 56 },      { &redoKey, 550, 56 },   { &zoomOutKey, 616, 64 },
                                   { &zoomInKey, 684, 64 },    { &fitKey, 752, 46 },    { &albumKey, 802, 46 },
                                   { &cleanUpKey, 854, 76 },   { &timerKey, 934, 58 },  { &recSetupKey, 996, 88 } };
    for (const auto& place : smallKeys)
        place.key->setBounds(place.x, 662, place.width, 28);
    placeKeys(48, 728, 66, 5, 96);
    lanes.setBounds(lanesX, 290, lanesWidth(), 362);
    // With the master strip hidden, the track strip moves into its place at the right edge, which
    // lanesWidth assumes.
    trackChannelStrip.setBounds(showMasterStrip ? trackStripX : masterStripX, 70, stripWidth, 766);
    masterChannelStrip.setBounds(masterStripX, 70, stripWidth, 766);
}

void AdvancedDeck::paintStatic(juce::Graphics& g)
{
    // Painted back to front: body, engraved texts, the dark key band, key labels over the band,
    // then the name plate.
    paintBody(g);
    paintTexts(g);
    drawKeyBand(g, bandArea);
    paintKeyLabels(g);
    paintNamePlate(g);
}

void AdvancedDeck::paintTexts(juce::Graphics& g)
{
    drawEngraved(g, "RECORD FROM", { 850.0f, 72.0f, 234.0f, 16.0f }, juce::Justification::centredLeft,
                 fonts::label(11.5f, true));
    // Each pair of lines shares one hint; the first pair sits 14 apart, the second 22 below it.
    const std::pair<float, const char*> hints[] = { { 210.0f, "R ON A TRACK ARMS IT. REC RECORDS ONTO IT" },
                                                    { 224.0f, "FROM THE PLAYHEAD, WHILE THE OTHERS PLAY." },
                                                    { 246.0f, "DROP AUDIO FILES ONTO THE TRACKS TO IMPORT." },
                                                    { 260.0f, "DRAG A GRIP OUT TO SEND AUDIO TO YOUR DAW." } };
    for (const auto& [y, text] : hints)
        drawEngraved(g, text, { 850.0f, y, 234.0f, 14.0f }, juce::Justification::centredLeft, fonts::label(9.0f, true));
}

void AdvancedDeck::paintNamePlate(juce::Graphics& g)
{
    // The dark copy is drawn 1.5 units lower first, so a shadow edge shows under the plate drawn
    // over it.
    g.setColour(juce::Colours::black.withAlpha(0.25f));
    g.fillRoundedRectangle({ 856.0f, 711.5f, 228.0f, 116.0f }, 8.0f);
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xff2a2a2c), 710.0f, juce::Colour(0xff151516), 826.0f));
    g.fillRoundedRectangle({ 856.0f, 710.0f, 228.0f, 116.0f }, 8.0f);

    const auto& s = skin();
    g.setColour(s.wave);
    g.setFont(fonts::brand(20.0f));
    g.drawText("Wendloft", juce::Rectangle<float>(856.0f, 710.0f, 228.0f, 60.0f), juce::Justification::centred, false);
    g.setFont(fonts::label(9.5f, true));
    g.setColour(s.wave.withAlpha(0.8f));
    g.drawText("by Pellinforth", juce::Rectangle<float>(856.0f, 750.0f, 228.0f, 14.0f), juce::Justification::centred,
               false);
    g.setColour(s.bandText.withAlpha(0.7f));
    g.drawText(utf8("MULTITRACK  \xc2\xb7  UP TO 16 TRACKS"), juce::Rectangle<float>(856.0f, 770.0f, 228.0f, 16.0f),
               juce::Justification::centred, false);
    g.drawText(utf8("EQ  \xc2\xb7  COMPRESSOR  \xc2\xb7  TAPE"), juce::Rectangle<float>(856.0f, 788.0f, 228.0f, 16.0f),
               juce::Justification::centred, false);
}

void AdvancedDeck::refreshParts(double dt)
{
    // Meters are collected after the keys and before the lanes and strips refresh.
    refreshOwnKeys();
    session.collectMeters();
    lanes.refresh(dt);
    trackChannelStrip.refresh(dt);
    masterChannelStrip.refresh(dt);
}

void AdvancedDeck::refreshOwnKeys()
{
    // The toggle state is set without notification, so the key's onClick does not run and flip the
    // session's flag back.
    splitKey.setEnabled(session.canEdit());
    scissorsKey.setEnabled(scissorsAllowed(session.getMode()));
    const bool armed = session.isScissorsArmed();
    scissorsKey.setToggleState(armed, juce::dontSendNotification);
    scissorsKey.setButtonText(armed ? "SCISSORS ON" : "SCISSORS");
}

void AdvancedDeck::zoomBy(double factor)
{
    // Zooming on this deck is done entirely by the lanes.
    lanes.zoomBy(factor, -1.0);
}

void AdvancedDeck::zoomToFit()
{
    lanes.zoomToFit();
}
} // namespace wendloft::ui
