/*
 * Builds the NORMALIZE and REC SETUP menus, with their pre-roll and stop-after-silence submenus,
 * from the ids and length tables declared in DeckSetupMenus.h. A length item is ticked when its
 * table value equals the Session's current value by sameSeconds. Row 0 of each table is the off or
 * never item, ticked for any value of 0 or below. The disabled notes use ids 5, 6, 18 and 19,
 * which lie outside the ranges recSetupChosen acts on.
 */
#include "ui/deck/DeckSetupMenus.h"

#include "capture/GlobalHotkeys.h"
#include "model/PlatformText.h"
#include "model/TimeText.h"

#include <cmath>
#include <limits>

namespace wendloft::ui::deckMenus
{
namespace
{
// JUCE keeps id 0 for "nothing chosen", so the notes get ids of their own that no result uses.
constexpr int browsersNoteId = 5;
constexpr int inputNoteId = 6;
// 18 and 19 sit between the pre-roll ids 10..13 and the stop-after ids 20..25.
constexpr int firstTimeNoteId = 18;
constexpr int standbyNoteId = 19;

// The default system-wide keys as this desktop writes them, named while none are registered.
constexpr const char* defaultHotkeys = "Ctrl+Alt+Shift+R, P and M";

juce::PopupMenu preRollMenu(double preRoll, bool input)
{
    juce::PopupMenu menu;
    // Row 0 is written out here rather than in the loop, so zero or a negative value ticks it.
    menu.addItem(firstPreRollId, "Off: REC starts when it is pressed", true, preRoll <= 0.0);
    // Rows 1..3 give ids 11..13 for 10, 30 and 60 seconds.
    for (int i = 1; i < 4; ++i)
        menu.addItem(firstPreRollId + i, "Keep the " + describeSeconds(preRollSeconds[i]) + " before REC", true,
                     sameSeconds(preRoll, preRollSeconds[i]));
    menu.addSeparator();
    menu.addItem(firstTimeNoteId, "First time: REC starts listening. Choose a length above to start listening now.",
                 false);
    // An input source and system audio get different standby explanations.
    menu.addItem(standbyNoteId,
                 input ? juce::String("Input standby is off until you choose a length. It ends after the take, STOP, a "
                                      "source/mode change or closing Wendloft.")
                       : platformText("Wendloft listens to the selected system audio while it waits, keeping only those "
                                      "seconds in memory. After half an hour without input it stops, so the PC can "
                                      "sleep."),
                 false);
    return menu;
}

juce::PopupMenu stopAfterMenu(double length)
{
    juce::PopupMenu menu;
    // Same as in preRollMenu: row 0 is written out, and rows 1..5 give ids 21..25 for 3 s up to
    // 300 s.
    menu.addItem(firstStopAfterId, "Never: STOP stops it", true, length <= 0.0);
    for (int i = 1; i < 6; ++i)
        menu.addItem(firstStopAfterId + i, "After " + describeSeconds(stopAfterSeconds[i]) + " of silence", true,
                     sameSeconds(length, stopAfterSeconds[i]));
    return menu;
}
} // namespace

bool sameSeconds(double a, double b)
{
    // Infinities match only themselves, and NaN never matches.
    if (! std::isfinite(a) || ! std::isfinite(b))
        return a == b;
    const double difference = std::abs(a - b);
    // The tolerance scales with the larger value: 30 and 30 plus one ulp match, 30 and 30.001 do
    // not, and two zeros match through the min test.
    return difference <= std::numeric_limits<double>::min()
           || difference <= std::numeric_limits<double>::epsilon() * std::max(std::abs(a), std::abs(b));
}

juce::PopupMenu normalizeMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Normalize");
    menu.addItem(normalizePeakId, "The loudest moment to -1 dBFS  (N)");
    menu.addSeparator();
    menu.addSectionHeader("As loud as it will be played (LUFS)");
    menu.addItem(firstLoudnessId, "-14 LUFS  -  Spotify, YouTube, TikTok, Tidal");
    menu.addItem(firstLoudnessId + 1, "-16 LUFS  -  Apple Music, podcasts");
    menu.addItem(firstLoudnessId + 2, "-23 LUFS  -  broadcast (EBU R128)");
    menu.addSeparator();
    menu.addItem(measureLoudnessId, "Measure the loudness, change nothing");
    return menu;
}

juce::PopupMenu recSetupMenu(Session& session)
{
    // An audio input disables song naming, and its tick is cleared so a stored choice does not
    // show as on.
    const bool input = session.getSource().kind == RecordSource::audioInput;
    const double preRoll = session.getAlreadyRolling();
    const double stopAfter = session.getStopAfterSilence();
    const bool hotkeys = session.getSettings().getBoolValue("globalHotkeys", true);

    juce::PopupMenu menu;
    menu.addSectionHeader("REC setup");
    // The submenu title shows the current length and is ticked while a pre-roll is set.
    menu.addSubMenu("The tape was already rolling"
                        + (preRoll > 0.0 ? ": the " + describeSeconds(preRoll) + " before REC" : juce::String(": off")),
                    preRollMenu(preRoll, input), true, juce::Image(), preRoll > 0.0);
    menu.addItem(nameSongsToggleId, "Name and split songs from Music or Spotify", ! input,
                 ! input && session.getNameSongs());
    menu.addItem(browsersNoteId, "For browsers, use silence splitting or MARK.", false);
    if (input)
        menu.addItem(inputNoteId, "Mic/interface takes use silence splitting or MARK, not player song names.", false);
    menu.addItem(splitAtSilenceId, "Split into songs at the silences when it stops", true, session.getSplitAtSilence());
    menu.addSeparator();
    menu.addItem(autoRecordId, "Wait for the sound to start (AUTO REC)", true, session.getAutoRecord());
    menu.addSubMenu("Stop by itself"
                        + (stopAfter > 0.0 ? ": after " + describeSeconds(stopAfter) + " of silence"
                                           : juce::String(": never")),
                    stopAfterMenu(stopAfter), true, juce::Image(), stopAfter > 0.0);
    menu.addSeparator();
    // While no keys are registered, the label names the default keys.
    const auto inUse = GlobalHotkeys::inUse;
    menu.addItem(globalHotkeysId,
                 "REC, PAUSE and MARK from any program: " + (inUse.isNotEmpty() ? inUse : juce::String(defaultHotkeys)),
                 true, hotkeys);
    return menu;
}
} // namespace wendloft::ui::deckMenus
