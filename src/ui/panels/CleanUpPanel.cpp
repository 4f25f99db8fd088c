/*
 * Shows three rows of four keys for hum, clicks and hiss, plus one clean-up key. The constructor
 * reads each row's choice from the settings and lights the matching key; a key press goes through
 * choose, which stores the choice at once and relights the row. settingsChosen turns the three
 * choices into CleanUpSettings, and the clean-up key hands them to the Session and closes the
 * surrounding call-out box. rowKeys maps a row index to its key array, which the constructor,
 * light and resized all share.
 */
#include "ui/panels/CleanUpPanel.h"

#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"
#include "ui/panels/CallOut.h"

namespace wendloft::ui
{
namespace
{
// The settings key of each row, and the choice a first opening shows (hum: FIND IT).
constexpr const char* settingNames[] = { "cleanHum", "cleanClicks", "cleanHiss" };
constexpr int defaultChoices[] = { 1, 0, 0 };
// Top of each row in pixels, 56 apart; a row's 28-pixel keys are followed by its note at y + 30.
constexpr int rowTops[] = { 50, 106, 162 };

// Tooltips of the choice keys, row by row (the OFF keys have none).
constexpr const char* hissTip = "How far the hiss is turned down. Select a stretch with only the hiss in it first, or "
                                "the quietest parts are used.";
// Indexed [row][choice]; a null entry leaves that key without a tooltip.
constexpr const char* tips[3][4] = {
    { nullptr, "Finds whether the hum is at 50 Hz (Europe, Asia, Africa, Australia) or 60 Hz (the Americas), and how "
               "exactly",
      "Mains hum at 50 Hz, and its multiples (100, 150, ... Hz)", "Mains hum at 60 Hz, and its multiples (120, 180, ... Hz)" },
    { nullptr, "The odd click - a dusty record, a bad cable. Drums and notes are left alone.",
      "Clicks and pops, smaller ones too", "Crackle: many small clicks, as on an old or worn record" },
    { nullptr, hissTip, hissTip, hissTip },
};

juce::String titleFor(const Session& session)
{
    juce::String title = "CLEAN UP";
    const auto& tracks = session.getTape().tracks;
    const int track = session.getSelectedTrack();
    // The track name is added only in the advanced view and for an index inside the track list, so
    // -1 or a stale index gives plain CLEAN UP.
    if (session.getView() == Session::View::advanced && track >= 0 && track < (int) tracks.size())
        title << "  -  " << tracks[(size_t) track].name;
    return title;
}
} // namespace

CleanUpPanel::CleanUpPanel(Session& s) : session(s)
{
    auto& settings = session.getSettings();
    for (int row = 0; row < rows; ++row)
    {
        // A stored value out of range is clamped, so 7 becomes 3 and -2 becomes 0.
        choices[(size_t) row] = juce::jlimit(0, 3, settings.getIntValue(settingNames[row], defaultChoices[row]));
        auto& keys = rowKeys(row);
        for (int i = 0; i < 4; ++i)
        {
            auto& key = keys[(size_t) i];
            if (tips[row][i] != nullptr)
                key.setTooltip(tips[row][i]);
            // row and i are captured by value, so each key reports its own place.
            key.onClick = [this, row, i] { choose(row, i); };
            addAndMakeVisible(key);
        }
        light(row);
    }
    cleanKey.setTooltip("The take is cleaned, and the clean one takes its place - UNDO brings the old one back");
    cleanKey.onClick = [this] { cleanTheTake(); };
    addAndMakeVisible(cleanKey);
    // Setting the size lays out the keys through resized.
    setSize(width, height);
}

CleanUpPanel::~CleanUpPanel() = default;

juce::CallOutBox& CleanUpPanel::show(Session& session, juce::Component& anchor)
{
    return launchCallOut(std::make_unique<CleanUpPanel>(session), anchor);
}

CleanUpPanel::Row& CleanUpPanel::rowKeys(int row)
{
    // Any row other than 0 or 1 gives the hiss keys, so callers keep row within 0..2.
    return row == 0 ? humKeys : row == 1 ? clickKeys : hissKeys;
}

void CleanUpPanel::light(int row)
{
    auto& keys = rowKeys(row);
    for (int i = 0; i < 4; ++i)
        keys[(size_t) i].setToggleState(i == choices[(size_t) row], juce::dontSendNotification);
}

void CleanUpPanel::choose(int row, int choice)
{
    // Out-of-range input changes nothing, not even the stored setting.
    if (row < 0 || row >= rows || choice < 0 || choice > 3)
        return;
    choices[(size_t) row] = choice;
    session.getSettings().setValue(settingNames[row], choice);
    light(row);
    repaint();
}

CleanUpSettings CleanUpPanel::settingsChosen() const
{
    CleanUpSettings settings;
    const int hum = choices[0];
    settings.hum = hum >= 1 && hum <= 3 ? hum : 0;
    settings.harmonics = 8;
    settings.clicks = choices[1];
    // Each hiss step is 6 dB: choice 2 gives 12, matching the -12 DB key.
    settings.hissDb = 6.0f * (float) choices[2];
    settings.learnStart = 0;
    settings.learnEnd = 0;
    return settings;
}

void CleanUpPanel::cleanTheTake()
{
    // The Session answers every case itself (no take, nothing chosen, the job started); the
    // panel closes whatever it said.
    session.cleanUp(settingsChosen());
    dismissCallOut(*this);
}

void CleanUpPanel::resized()
{
    for (int row = 0; row < rows; ++row)
        for (int i = 0; i < 4; ++i)
            rowKeys(row)[(size_t) i].setBounds(110 + 80 * i, rowTops[row], 74, 28);
    // Spans the same 110..424 as the rows of keys.
    cleanKey.setBounds(110, 222, 314, 32);
}

void CleanUpPanel::paint(juce::Graphics& g)
{
    const auto& colours = skin();
    const float w = (float) getWidth(), h = (float) getHeight();
    drawPanelFace(g, getLocalBounds().toFloat());

    g.setColour(colours.wave);
    g.setFont(fonts::label(14.0f, true));
    g.drawText(titleFor(session), juce::Rectangle<float>(16.0f, 12.0f, w - 32.0f, 20.0f),
               juce::Justification::centredLeft, false);

    // The hiss note follows whether a selection exists at the time the panel is painted.
    const juce::String hissNote = session.getSelection().isEmpty()
                                      ? "Learned from the quietest parts (or select only the hiss first)"
                                      : "Learned from the selection: it should hold only the hiss";
    const juce::String captions[] = { "HUM", "CLICKS", "HISS" };
    const juce::String notes[] = { "Mains hum, 50 or 60 Hz, and its multiples",
                                   "Clicks, pops and crackle - drums are left alone", hissNote };
    for (int row = 0; row < rows; ++row)
    {
        const float y = (float) rowTops[row];
        g.setColour(colours.bandText);
        g.setFont(fonts::label(12.0f, true));
        g.drawText(captions[row], juce::Rectangle<float>(16.0f, y, 90.0f, 28.0f), juce::Justification::centredLeft,
                   false);
        g.setColour(colours.bandText.withAlpha(0.55f));
        g.setFont(fonts::label(9.5f, false));
        g.drawText(notes[row], juce::Rectangle<float>(110.0f, y + 30.0f, 320.0f, 14.0f),
                   juce::Justification::centredLeft, false);
    }

    g.setColour(colours.bandText.withAlpha(0.45f));
    g.setFont(fonts::label(9.0f, false));
    g.drawText("The whole take is cleaned, on its own, while you wait. UNDO brings back the take as it was.",
               juce::Rectangle<float>(16.0f, h - 26.0f, w - 32.0f, 14.0f), juce::Justification::centredLeft, false);
}
} // namespace wendloft::ui
