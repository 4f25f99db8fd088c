/*
 * Opens the NORMALIZE and REC SETUP menus and the CLEAN UP and timer panels from the deck, and
 * turns the ids those menus return into Session calls. Each show method hands its menu to the
 * deck's dialogs along with a callback that holds a SafePointer to the deck. The matching
 * ...Chosen method then maps the id ranges declared in DeckSetupMenus.h onto Session setters.
 * NORMALIZE and CLEAN UP refuse to open, with a status message, while the session cannot edit.
 */
#include "ui/deck/DeckBase.h"

#include "ui/deck/DeckSetupMenus.h"
#include "ui/panels/CleanUpPanel.h"
#include "ui/panels/TimerPanel.h"

namespace wendloft::ui
{
namespace menus = deckMenus;

void DeckBase::showNormalizeMenu()
{
    if (! session.canEdit())
    {
        session.setStatus("Record or load a take first.", false);
        return;
    }
    juce::Component::SafePointer<DeckBase> deck(this);
    // The callback runs only after the user picks, so the deck may be gone by then; the
    // SafePointer then yields null and the result is dropped.
    dialogs->showMenu(menus::normalizeMenu(), normalizeKey, [deck](int id) {
        if (auto* self = deck.getComponent())
            self->normalizeChosen(id);
    });
}

void DeckBase::normalizeChosen(int id)
{
    // Id 1 normalizes the peak, ids 2..4 index loudnessTargets by id - 2 (id 3 gives -16 LUFS),
    // and id 5 only measures; 0 (dismissed) and any other id change nothing.
    if (id == menus::normalizePeakId)
        session.normalize();
    else if (id >= menus::firstLoudnessId && id < menus::firstLoudnessId + 3)
        session.normalizeLoudness(menus::loudnessTargets[id - menus::firstLoudnessId]);
    else if (id == menus::measureLoudnessId)
        session.measureLoudnessNow();
}

void DeckBase::showRecSetupMenu()
{
    juce::Component::SafePointer<DeckBase> deck(this);
    dialogs->showMenu(menus::recSetupMenu(session), recSetupKey, [deck](int id) {
        if (auto* self = deck.getComponent())
            self->recSetupChosen(id);
    });
}

void DeckBase::recSetupChosen(int id)
{
    // Ids 1..3 flip their switch; 10..13 pick a pre-roll (id 12 gives preRollSeconds[2], 30 s);
    // 20..25 pick a stop-after length (id 25 gives 300 s); 0 and the note ids change nothing.
    if (id == menus::nameSongsToggleId)
        session.setNameSongs(! session.getNameSongs());
    else if (id == menus::splitAtSilenceId)
        session.setSplitAtSilence(! session.getSplitAtSilence());
    else if (id == menus::autoRecordId)
        session.setAutoRecord(! session.getAutoRecord());
    else if (id == menus::globalHotkeysId)
    {
        // The desk registers or drops the system-wide keys when it hears the change.
        auto& settings = session.getSettings();
        // The default of true matches the one recSetupMenu uses for the tick, so a first click
        // turns the keys off.
        settings.setValue("globalHotkeys", ! settings.getBoolValue("globalHotkeys", true));
        // No Session setter covers this setting, so listeners are told of the change by hand.
        session.sendChangeMessage();
    }
    else if (id >= menus::firstPreRollId && id < menus::firstPreRollId + 4)
        session.setAlreadyRolling(menus::preRollSeconds[id - menus::firstPreRollId]);
    else if (id >= menus::firstStopAfterId && id < menus::firstStopAfterId + 6)
        session.setStopAfterSilence(menus::stopAfterSeconds[id - menus::firstStopAfterId]);
}

void DeckBase::showCleanUp()
{
    if (! session.canEdit())
    {
        session.setStatus("Record or load a take first, then CLEAN UP.", false);
        return;
    }
    // showPanel takes ownership of the new panel.
    dialogs->showPanel(std::make_unique<CleanUpPanel>(session), cleanUpKey);
}

void DeckBase::showTimer()
{
    // Unlike CLEAN UP, the timer opens with or without a take.
    dialogs->showPanel(std::make_unique<TimerPanel>(session), timerKey);
}
} // namespace wendloft::ui
