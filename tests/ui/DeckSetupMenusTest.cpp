// The NORMALIZE and REC SETUP menus for the Session's states, what their items do, and the
// deck keys that open them and the clean-up and timer panels.
#include "capture/GlobalHotkeys.h"
#include "model/PlatformText.h"
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"
#include "ui/DeckHarness.h"
#include "ui/MenuProbe.h"
#include "ui/PanelProbe.h"
#include "ui/deck/DeckFace.h"
#include "ui/deck/DeckSetupMenus.h"
#include "ui/panels/CleanUpPanel.h"
#include "ui/panels/TimerPanel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace wendloft::test
{
namespace
{
using ::testing::Contains;
using ::testing::Not;
namespace menus = ui::deckMenus;


// Fixture with a fresh session and a TestDeck on it. The deck holds a reference to the session, so
// the deck is destroyed first.
class DeckSetup : public SessionTest
{
protected:
    DeckSetup()
    {
        startSession();
        deck = std::make_unique<TestDeck>(*session);
    }
    ~DeckSetup() override
    {
        deck.reset();
        // GlobalHotkeys::inUse outlives the fixture; clearing it keeps one test's fallback keys
        // out of the next test's menu.
        ui::GlobalHotkeys::inUse = {};
    }

    // A 440 Hz sine of amplitude 0.25. Callers may lengthen it or raise its rate to make jobs run
    // longer.
    void showTake(double seconds = 20.0, double takeRate = smallRate)
    {
        auto clip = clipOf(sineTake(takeRate, 440.0, (int64_t) (seconds * takeRate), 0.25f));
        clip.takeName = "Song";
        session->showDemoTape(tapeWith({ clip }, takeRate), "Song", Session::View::simple);
    }

    // Replaces the starting source with an audio input, which changes the REC SETUP notes and the
    // song-naming item.
    void useInput()
    {
        RecordSource input;
        input.kind = RecordSource::audioInput;
        session->setSource(input);
    }

    // Builds the menu straight from the session, without the deck or its dialogs.
    std::vector<std::string> recSetupLines() { return menuLines(menus::recSetupMenu(*session)); }

    // Polls every 2 ms, calling update each time, until the session leaves busy or 60 s pass. If
    // it is still busy then, the check fails and prints the status.
    void waitWhileBusy()
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + 60000.0;
        while (session->getMode() == Session::Mode::busy && juce::Time::getMillisecondCounterHiRes() < until)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            session->update();
        }
        ASSERT_NE(session->getMode(), Session::Mode::busy) << session->getStatus();
    }

    std::unique_ptr<TestDeck> deck;
};

// -- NORMALIZE ---------------------------------------------------------------------------------

TEST_F(DeckSetup, NormalizeWithoutATakeSaysSoAndShowsNoMenu)
{
    // Called directly rather than by a click, so no message loop is needed.
    deck->showNormalizeMenu();
    EXPECT_FALSE(deck->log->menu.has_value());
    // A hint, not an error.
    EXPECT_EQ(session->getStatus(), "Record or load a take first.");
    EXPECT_FALSE(session->isStatusError());
}

TEST_F(DeckSetup, NormalizeOffersThePeakAndThreeLoudnessTargets)
{
    showTake();
    // The click goes through the message loop, and the deck's dialogs record the menu and its
    // target key instead of showing it.
    click(deck->normalizeKey);
    ASSERT_TRUE(deck->log->menu.has_value());
    EXPECT_EQ(deck->log->menuTarget, &deck->normalizeKey);
    EXPECT_EQ(menuLines(*deck->log->menu), (std::vector<std::string> {
                                              "# Normalize",
                                              "1 The loudest moment to -1 dBFS  (N)",
                                              "---",
                                              "# As loud as it will be played (LUFS)",
                                              "2 -14 LUFS  -  Spotify, YouTube, TikTok, Tidal",
                                              "3 -16 LUFS  -  Apple Music, podcasts",
                                              "4 -23 LUFS  -  broadcast (EBU R128)",
                                              "---",
                                              "5 Measure the loudness, change nothing",
                                          }));
}

TEST_F(DeckSetup, NormalizeItemsCallTheSession)
{
    showTake();
    click(deck->normalizeKey);
    ASSERT_TRUE(deck->log->menuChosen);
    // A copy of the callback, so it can still be called if the log's stored one is replaced.
    auto chosen = deck->log->menuChosen;

    // 0 is the dismissed answer: gain and mode stay as they were.
    chosen(0); // dismissed
    EXPECT_EQ(session->getTape().tracks.front().edit.gain, 0.0f);
    EXPECT_EQ(session->getMode(), Session::Mode::stopped);

    // The sine peaks at 0.25 (-12 dBFS): the peak goes to -1 dBFS.
    chosen(menus::normalizePeakId);
    // 0.891 is -1 dBFS as a level, so 20·log10(0.891 / 0.25) ≈ 20 × 0.552 ≈ 11.0 dB of gain.
    EXPECT_NEAR(session->getTape().tracks.front().edit.gain, 20.0f * std::log10(0.891f / 0.25f), 0.1f);

    // Ids 2 to 5 are the three loudness targets and the measure-only item. Each starts a loudness
    // job, so the mode is busy until the job ends.
    for (int id : { 2, 3, 4, 5 })
    {
        SCOPED_TRACE(id);
        chosen(id);
        EXPECT_EQ(session->getJobKind(), "loudness");
        EXPECT_EQ(session->getMode(), Session::Mode::busy);
        // Each job is waited out before the next item is chosen.
        waitWhileBusy();
    }
    // The last was a measurement only: the gain stays where the -23 LUFS target put it, and
    // the status reports the loudness.
    EXPECT_TRUE(session->getStatus().contains("LUFS")) << session->getStatus();
}

TEST_F(DeckSetup, AMenuAnsweredAfterItsDeckWentDoesNothing)
{
    showTake();
    click(deck->normalizeKey);
    auto chosen = deck->log->menuChosen;
    // Holds the shared log, so the stored menu and panel outlive the deck.
    auto log = deck->log;
    deck.reset();
    // The answer reaches a deck that is gone, and the gain is left at 0.
    chosen(menus::normalizePeakId);
    EXPECT_EQ(session->getTape().tracks.front().edit.gain, 0.0f);
}

// -- REC SETUP ---------------------------------------------------------------------------------

TEST_F(DeckSetup, RecSetupForSystemAudioWithHalfAMinuteKept)
{
    // Each option is set explicitly so the expected lines do not depend on defaults. A stop-after
    // of 0 reads as never.
    session->setAlreadyRolling(30.0);
    session->setNameSongs(true);
    session->setSplitAtSilence(false);
    session->setAutoRecord(false);
    session->setStopAfterSilence(0.0);
    // inUse is empty here, so item 4 shows the default key names, ticked.
    EXPECT_EQ(recSetupLines(),
              (std::vector<std::string> {
                  "# REC setup",
                  "> The tape was already rolling: the 30 s before REC [x]",
                  "  10 Off: REC starts when it is pressed",
                  "  11 Keep the 10 s before REC",
                  "  12 Keep the 30 s before REC [x]",
                  "  13 Keep the 1 min before REC",
                  "  ---",
                  "  - 18 First time: REC starts listening. Choose a length above to start listening now.",
                  "  - 19 Wendloft listens to the selected system audio while it waits, keeping only those seconds in "
                  "memory. After half an hour without input it stops, so the computer can sleep.",
                  "1 Name and split songs from Music or Spotify [x]",
                  "- 5 For browsers, use silence splitting or MARK.",
                  "2 Split into songs at the silences when it stops",
                  "---",
                  "3 Wait for the sound to start (AUTO REC)",
                  "> Stop by itself: never",
                  "  20 Never: STOP stops it [x]",
                  "  21 After 3 s of silence",
                  "  22 After 10 s of silence",
                  "  23 After 30 s of silence",
                  "  24 After 1 min of silence",
                  "  25 After 5 min of silence",
                  "---",
                  "4 REC, PAUSE and MARK from any program: Ctrl+Alt+Shift+R, P and M [x]",
              }));
}

// One REC SETUP scenario: a setup run on a fresh session, then lines that must appear and lines
// that must not.
struct RecSetupCase
{
    const char* what;
    std::function<void(Session&)> setUp;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST_F(DeckSetup, RecSetupItemsAndTicksFollowTheSession)
{
    // Both notes are disabled lines. For an input, this standby note takes id 19 in place of the
    // system-audio note.
    const std::string standbyInput = "  - 19 Input standby is off until you choose a length. It ends after the take, "
                                     "STOP, a source/mode change or closing Wendloft.";
    const std::string inputNote = "- 6 Mic/interface takes use silence splitting or MARK, not player song names.";
    // One case uses a stop length of 45 s, which no item offers, so only the header carries the
    // tick.
    const RecSetupCase cases[] = {
        { "nothing kept before REC",
          [](Session& s) { s.setAlreadyRolling(0.0); },
          { "> The tape was already rolling: off", "  10 Off: REC starts when it is pressed [x]" },
          { "> The tape was already rolling: off [x]" } },
        { "a minute kept",
          [](Session& s) { s.setAlreadyRolling(60.0); },
          { "> The tape was already rolling: the 1 min before REC [x]", "  13 Keep the 1 min before REC [x]" },
          { "  10 Off: REC starts when it is pressed [x]" } },
        { "an input: no song names, its own notes",
          [this](Session& s) {
              // Naming is on before the switch to an input, yet for an input its item shows
              // disabled and unticked.
              s.setNameSongs(true);
              useInput();
              s.setAlreadyRolling(10.0);
          },
          { "- 1 Name and split songs from Music or Spotify", inputNote, standbyInput,
            "> The tape was already rolling: the 10 s before REC [x]", "  11 Keep the 10 s before REC [x]" },
          { "1 Name and split songs from Music or Spotify [x]", "- 1 Name and split songs from Music or Spotify [x]" } },
        { "system audio has no input note",
          [](Session& s) { s.setNameSongs(false); },
          { "1 Name and split songs from Music or Spotify" },
          { inputNote } },
        { "stop after five minutes, split, AUTO REC",
          [](Session& s) {
              // Five minutes matches item 25, so both that item and the header carry the tick.
              s.setStopAfterSilence(300.0);
              s.setSplitAtSilence(true);
              s.setAutoRecord(true);
          },
          { "> Stop by itself: after 5 min of silence [x]", "  25 After 5 min of silence [x]",
            "2 Split into songs at the silences when it stops [x]", "3 Wait for the sound to start (AUTO REC) [x]" },
          { "  20 Never: STOP stops it [x]" } },
        { "a length the menu does not offer ticks none of its items",
          [](Session& s) { s.setStopAfterSilence(45.0); },
          { "> Stop by itself: after 45 s of silence [x]", "  20 Never: STOP stops it", "  23 After 30 s of silence",
            "  24 After 1 min of silence" },
          {} },
        { "the system-wide keys on their fallbacks",
          [](Session&) {
              // Fallback keys replace the default key names in item 4's text, which stays ticked.
              ui::GlobalHotkeys::inUse = "REC Ctrl+Alt+Shift+F9, PAUSE Ctrl+Alt+Shift+F10, MARK Ctrl+Alt+Shift+F11";
          },
          { "4 REC, PAUSE and MARK from any program: REC Ctrl+Alt+Shift+F9, PAUSE Ctrl+Alt+Shift+F10, MARK "
            "Ctrl+Alt+Shift+F11 [x]" },
          {} },
        { "the system-wide keys turned off",
          [](Session& s) { s.getSettings().setValue("globalHotkeys", false); },
          { "4 REC, PAUSE and MARK from any program: Ctrl+Alt+Shift+R, P and M" },
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh settings file and session, so options and hotkey state from the
        // previous case do not carry over. The deck goes first because it refers to the session.
        deck.reset();
        session.reset();
        settingsFile = freshSettingsFile();
        startSession();
        ui::GlobalHotkeys::inUse = {};
        // The deck is not rebuilt; these cases read the menu straight from the session.
        c.setUp(*session);
        const auto lines = recSetupLines();
        for (const auto& line : c.present)
            EXPECT_THAT(lines, Contains(line));
        for (const auto& line : c.absent)
            EXPECT_THAT(lines, Not(Contains(line)));
    }
}

TEST_F(DeckSetup, RecSetupItemsSetTheSessionsOptions)
{
    click(deck->recSetupKey);
    ASSERT_TRUE(deck->log->menu.has_value());
    EXPECT_EQ(deck->log->menuTarget, &deck->recSetupKey);
    auto chosen = deck->log->menuChosen;
    // Naming and splitting are compared with their starting values, so the steps hold whatever the
    // defaults are.
    const bool namingAtFirst = session->getNameSongs();
    const bool splittingAtFirst = session->getSplitAtSilence();

    struct Step
    {
        int id;
        std::function<bool()> holds;
    };
    // Steps run in order, and each check sees what the earlier steps left. Item 3 chosen twice
    // turns AUTO REC on and then off; item 1 chosen twice returns naming to where it began.
    const Step steps[] = {
        { 12, [&] { return session->getAlreadyRolling() == 30.0; } },
        { 13, [&] { return session->getAlreadyRolling() == 60.0; } },
        { 10, [&] { return session->getAlreadyRolling() == 0.0; } },
        { 11, [&] { return session->getAlreadyRolling() == 10.0; } },
        { 25, [&] { return session->getStopAfterSilence() == 300.0; } },
        { 21, [&] { return session->getStopAfterSilence() == 3.0; } },
        { 20, [&] { return session->getStopAfterSilence() == 0.0; } },
        { 3, [&] { return session->getAutoRecord(); } },
        { 3, [&] { return ! session->getAutoRecord(); } },
        { 2, [&] { return session->getSplitAtSilence() != splittingAtFirst; } },
        { 1, [&] { return session->getNameSongs() != namingAtFirst; } },
        { 1, [&] { return session->getNameSongs() == namingAtFirst; } },
        { 19, [&] { return session->getStopAfterSilence() == 0.0 && session->getAlreadyRolling() == 10.0; } },
        { 0, [&] {
             return session->getNameSongs() == namingAtFirst && session->getSplitAtSilence() != splittingAtFirst;
         } },
    };
    // Item 19, a note, and 0, a dismissal, change nothing. The last two checks therefore see the
    // state that items 11, 20, 2 and 1 left.
    for (const auto& step : steps)
    {
        chosen(step.id);
        EXPECT_TRUE(step.holds()) << "after item " << step.id;
    }
    // The last kept length, 10 s from item 11, is also stored in the settings; -1 would show the
    // key as missing.
    EXPECT_EQ(session->getSettings().getDoubleValue("alreadyRolling", -1.0), 10.0);
}

TEST_F(DeckSetup, TheSystemWideKeysItemFlipsTheSettingAndTellsTheDesk)
{
    // Counts the session's change broadcasts.
    struct Listener final : juce::ChangeListener
    {
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++heard; }
        int heard = 0;
    } listener;
    session->addChangeListener(&listener);

    click(deck->recSetupKey);
    deck->log->menuChosen(menus::globalHotkeysId);
    // JUCE delivers change messages asynchronously, so the messages are run before the count is
    // read.
    flushMessages();
    EXPECT_FALSE(session->getSettings().getBoolValue("globalHotkeys", true));
    EXPECT_GT(listener.heard, 0);
    // The item is unticked and back to the default key names.
    EXPECT_THAT(recSetupLines(), Contains("4 REC, PAUSE and MARK from any program: Ctrl+Alt+Shift+R, P and M"));

    // The second choice turns the setting back on; only the stored value is checked.
    click(deck->recSetupKey);
    deck->log->menuChosen(menus::globalHotkeysId);
    EXPECT_TRUE(session->getSettings().getBoolValue("globalHotkeys", false));
    // The listener is a local, so it is removed before it goes out of scope.
    session->removeChangeListener(&listener);
}

// -- CLEAN UP and TIMER ----------------------------------------------------------------------

TEST_F(DeckSetup, CleanUpOpensItsPanelOnlyOnAnEditableTake)
{
    // Without a take, the key opens no panel and sets a hint rather than an error.
    click(deck->cleanUpKey);
    EXPECT_EQ(deck->log->panel, nullptr);
    EXPECT_EQ(session->getStatus(), "Record or load a take first, then CLEAN UP.");
    EXPECT_FALSE(session->isStatusError());

    showTake();
    click(deck->cleanUpKey);
    ASSERT_NE(dynamic_cast<ui::CleanUpPanel*>(deck->log->panel.get()), nullptr);
    EXPECT_EQ(deck->log->panelAnchor, &deck->cleanUpKey);
    // The panel's bounds start at the origin at its own size; the anchor key is passed separately.
    EXPECT_EQ(deck->log->panel->getBounds(), juce::Rectangle<int>(0, 0, 440, 300));
}

TEST_F(DeckSetup, TimerOpensItsPanelWhateverTheState)
{
    // No take is loaded, so the timer panel opens on an empty session.
    click(deck->timerKey);
    ASSERT_NE(dynamic_cast<ui::TimerPanel*>(deck->log->panel.get()), nullptr);
    EXPECT_EQ(deck->log->panelAnchor, &deck->timerKey);
    EXPECT_EQ(deck->log->panel->getBounds(), juce::Rectangle<int>(0, 0, 420, 236));

    // SET THE TIMER in the opened panel sets the Session's timer, and the key lights.
    press(*deck->log->panel, "SET THE TIMER");
    EXPECT_TRUE(session->getTimer().on);
    // The key's lamp follows the refresh, so the tick is run before it is checked.
    deck->refreshTick();
    EXPECT_TRUE(deck->timerKey.getToggleState());
}

TEST_F(DeckSetup, ALongCleanUpShowsItsProgressAndStopEndsIt)
{
    // Two minutes at 48000 frames a second is 5,760,000 frames, so the job runs long enough to be
    // caught and stopped.
    showTake(120.0, 48000.0);
    // The take as it was before the job, kept for comparison after STOP.
    const auto source = session->getTake();
    click(deck->cleanUpKey);
    ASSERT_NE(deck->log->panel, nullptr);
    auto& panel = *deck->log->panel;
    press(panel, "-18 DB");
    press(panel, "HEAVY");
    press(panel, "CLEAN UP THE TAKE");
    ASSERT_EQ(session->getMode(), Session::Mode::busy) << session->getStatus();

    // The counter shows the job's progress while it runs.
    runMessagesUntil(
        [&] {
            session->update();
            return session->getProgress() > 0.0 || session->getMode() != Session::Mode::busy;
        },
        30000);
    // A job that had already finished here would leave nothing to stop.
    ASSERT_EQ(session->getMode(), Session::Mode::busy) << "finished before it could be stopped";
    // Read while busy, so the counter shows the saving lamp for the job.
    const auto face = ui::DeckFace::read(*session, 0.0);
    EXPECT_TRUE(face.counter.saving);
    // The session's progress is read after the face, so a later and larger value is allowed.
    EXPECT_LE(face.counter.progress, session->getProgress());

    // STOP is clicked while the job runs; waitWhileBusy then waits for the session to leave busy.
    click(deck->stopKey);
    waitWhileBusy();
    EXPECT_EQ(session->getStatus(), "CLEAN UP was stopped; the take is as it was.");
    // A stopped clean-up leaves the take equal to the one taken before the job.
    EXPECT_EQ(session->getTake(), source);
}
} // namespace
} // namespace wendloft::test
