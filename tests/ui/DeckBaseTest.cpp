// The deck base on a harness Session: its keys act through the Session, the refresh shows
// the Session's answer, and its menus and file choosers (answered through the test's dialogs)
// end in the Session calls a user would expect.
#include "session/ScriptedCapture.h"
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"
#include "ui/DeckHarness.h"
#include "ui/UiTestSupport.h"
#include "ui/MenuProbe.h"
#include "ui/deck/DeckMenus.h"
#include "ui/look/ColourFiles.h"
#include "ui/look/SkinList.h"

#include <gmock/gmock.h>
#include <set>

#include <gtest/gtest.h>

namespace wendloft::test
{
namespace
{
using Mode = Session::Mode;

// Fixture with a started harness Session and a TestDeck built on it. The session is started first
// because the deck is constructed from *session.
class DeckBaseKeys : public SessionTest
{
protected:
    DeckBaseKeys()
    {
        startSession();
        deck = std::make_unique<TestDeck>(*session);
    }
    // Releases the deck here, so it is gone before the base fixture's destructor runs.
    ~DeckBaseKeys() override { deck.reset(); }

    // Shows a one-clip tape in the given view: a 20 s constant take at level 0.25 and rate
    // smallRate, with name used for both the take and the tape.
    void showTake(Session::View view = Session::View::simple, const juce::String& name = "Song")
    {
        auto clip = clipOf(constantTake(smallRate, (int64_t) (20 * smallRate), 0.25f));
        clip.takeName = name;
        session->showDemoTape(tapeWith({ clip }, smallRate), name, view);
    }

    // Samples left between the edit's trim points; the 20 s take gives 20 * smallRate before any
    // cut.
    int64_t kept() const { return session->getEdit().trimOut - session->getEdit().trimIn; }

    std::unique_ptr<TestDeck> deck;
};

TEST_F(DeckBaseKeys, EachKeyActsThroughTheSessionAndTheNextTickShowsTheAnswer)
{
    showTake();
    struct Row
    {
        const char* what;
        std::function<void()> setUp;
        juce::Button& key;
        std::function<bool()> done;
    };
    // The rows run in order against one session and build on each other. UNDO undoes the CUT
    // before it, and QUIETER starts from the +1 dB that LOUDER left. Each zoom key records a
    // factor: 1.6 out, 0.625 in, 0.0 to fit. EJECT comes last because it removes the take.
    const Row rows[] = {
        { "PLAY plays", [] {}, deck->playKey, [&] { return session->getMode() == Mode::playing; } },
        { "PAUSE pauses", [] {}, deck->pauseKey, [&] { return session->getMode() == Mode::paused; } },
        { "STOP stops", [] {}, deck->stopKey, [&] { return session->getMode() == Mode::stopped; } },
        { "END goes to the end", [] {}, deck->endKey,
          [&] { return session->getMode() != Mode::stopped || session->getPosition() > 0; } },
        { "CUT takes the selection out", [&] { session->setSelection({ 0, (int64_t) (5 * smallRate) }); }, deck->cutKey,
          [&] { return kept() == (int64_t) (15 * smallRate); } },
        { "UNDO brings it back", [] {}, deck->undoKey,
          [&] { return kept() == (int64_t) (20 * smallRate); } },
        { "LOUDER raises the selection by 1 dB", [&] { session->setSelection({ 0, (int64_t) smallRate }); }, deck->louderKey,
          [&] { return session->getSelectionGain() == 1.0f; } },
        { "QUIETER lowers it by 1 dB", [] {}, deck->quieterKey, [&] { return session->getSelectionGain() == 0.0f; } },
        { "ZOOM - zooms out", [] {}, deck->zoomOutKey, [&] { return deck->zooms.back() == 1.6; } },
        { "ZOOM + zooms in", [] {}, deck->zoomInKey, [&] { return deck->zooms.back() == 0.625; } },
        { "FIT shows everything", [] {}, deck->fitKey, [&] { return deck->zooms.back() == 0.0; } },
        { "DRAG SECTION explains itself", [] {}, deck->grip,
          [&] { return session->getStatus().startsWith("Highlight a section, then drag DRAG SECTION"); } },
        { "EJECT in the simple view scraps the take", [] {}, deck->ejectKey, [&] { return ! session->hasTake(); } },
    };
    for (const auto& row : rows)
    {
        // setUp runs before the tick, so a key that needs a selection is enabled by that tick.
        row.setUp();
        deck->refreshTick(); // enables the keys the state allows
        // A key the state leaves disabled stops the test here, before any click on it.
        ASSERT_TRUE(row.key.isEnabled()) << row.what;
        click(row.key);
        EXPECT_TRUE(row.done()) << row.what << ": " << session->getStatus();
        // END may leave the session winding; stopping it gives the next row a settled mode to
        // start from.
        if (session->getMode() == Mode::winding)
            session->stop();
    }
}

TEST_F(DeckBaseKeys, TheRefreshLatchesTheKeysAndNamesTheWindow)
{
    // Collects each title the deck reports through onTitle.
    juce::StringArray titles;
    deck->onTitle = [&](const juce::String& t) { titles.add(t); };
    deck->refreshTick();
    showTake();
    // Clears the unsaved mark, so the expected title is just the take's name.
    SessionProbe::markTakeUnsaved(*session, false);
    deck->refreshTick();
    deck->refreshTick();
    // Three ticks give two titles: the first tick runs before any take, and the third sees the
    // same title as the second.
    EXPECT_EQ(titles, juce::StringArray({ "Wendloft by Pellinforth", "Wendloft by Pellinforth - Song" }))
        << "the title is reported only when it changes";

    click(deck->playKey);
    deck->refreshTick();
    // The latch follows the session's mode only after a tick reads it.
    EXPECT_TRUE(deck->playKey.isLatched());
    EXPECT_FALSE(deck->saveKey.isEnabled() == false);
    EXPECT_TRUE(deck->counter.getState().playing);
    click(deck->stopKey);
    deck->refreshTick();
    EXPECT_FALSE(deck->playKey.isLatched());
    // The expected 5 matches the five refreshTick calls made in this test.
    EXPECT_EQ(deck->partsRefreshed, 5);
}

TEST_F(DeckBaseKeys, ThePlayModeMenuRenamesPlayOnTheNextTick)
{
    showTake();
    // A right-click on PLAY opens the play mode menu, which the test's log captures instead of
    // showing.
    deck->playKey.onRightClick();
    ASSERT_TRUE(deck->log->menu.has_value());
    EXPECT_EQ(deck->log->menuTarget, &deck->playKey);
    deck->log->menuChosen(3);
    EXPECT_EQ(session->getPlayMode(), Session::PlayMode::loop);
    deck->refreshTick();
    // The key's label changes only on the tick after the play mode changes.
    EXPECT_EQ(deck->playKey.getButtonText(), "LOOP CLIP");
    // Item 0 stands for a dismissed menu.
    deck->log->menuChosen(0);
    EXPECT_EQ(session->getPlayMode(), Session::PlayMode::loop) << "dismissing changes nothing";
}

TEST_F(DeckBaseKeys, KeyboardShortcutsDriveTheSessionAndCanBeSwitchedOff)
{
    showTake();
    // keyPressed returns whether the deck used the key; space toggles between play and stop.
    EXPECT_TRUE(deck->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_EQ(session->getMode(), Mode::playing);
    EXPECT_TRUE(deck->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_EQ(session->getMode(), Mode::stopped);

    session->setSelection({ 0, (int64_t) smallRate });
    session->play();
    // Escape acts in steps: with a selection it clears that first, and only the next Escape stops
    // playback.
    EXPECT_TRUE(deck->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_TRUE(session->getSelection().isEmpty());
    EXPECT_EQ(session->getMode(), Mode::playing) << "the first Escape only clears the selection";
    EXPECT_TRUE(deck->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(session->getMode(), Mode::stopped);

    // 'h' zooms in by the same factor as ZOOM +; 'q' is not a shortcut, so keyPressed returns
    // false and the key is passed on.
    EXPECT_TRUE(deck->keyPressed(juce::KeyPress('h')));
    EXPECT_EQ(deck->zooms.back(), 0.625);
    EXPECT_FALSE(deck->keyPressed(juce::KeyPress('q')));

    // keyboardShortcuts is static and shared by every deck, which is why it is set back to true
    // below.
    ui::DeckBase::keyboardShortcuts = false;
    // With shortcuts off, space is still consumed but has no effect.
    EXPECT_TRUE(deck->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey))) << "used up";
    EXPECT_EQ(session->getMode(), Mode::stopped) << "and nothing done";
    ui::DeckBase::keyboardShortcuts = true;

    // Right arrow seeks 5 s forward from 0; with Ctrl held it is not treated as a seek key.
    EXPECT_TRUE(deck->keyPressed(juce::KeyPress(juce::KeyPress::rightKey)));
    EXPECT_EQ(session->getPosition(), (int64_t) (5 * smallRate));
    EXPECT_FALSE(deck->keyPressed(juce::KeyPress(juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier, 0)));
}

TEST_F(DeckBaseKeys, ArrowsBelongToAFocusedControlThatUsesThem)
{
    showTake();
    juce::Slider slider;
    juce::Component holder;
    holder.addChildComponent(slider);
    // A slider uses the arrow keys itself, so the seek handler leaves them alone and returns
    // false.
    EXPECT_FALSE(ui::handleTimelineSeekKey(*session, juce::KeyPress(juce::KeyPress::leftKey), &slider));
    // A plain component does not use arrows, so the seek goes through. Shift+Right moves 30 s,
    // which the 20 s take clamps to its end.
    EXPECT_TRUE(ui::handleTimelineSeekKey(*session, juce::KeyPress(juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0), &holder));
    EXPECT_EQ(session->getPosition(), (int64_t) (20 * smallRate)) << "30 s on, clamped to the take";
}

// Adds file and background-job helpers on top of the same session and deck as the key tests.
class DeckBaseFiles : public DeckBaseKeys
{
protected:
    // The folder the session proposes for saves; the choosers below start there.
    juce::File saveFolder() const { return session->getSaveFolder(); }

    // Pumps messages and calls session->update until the job leaves busy mode, failing if the wait
    // runs out.
    void waitForJob()
    {
        ASSERT_TRUE(runMessagesUntil(
            [&] {
                session->update();
                return session->getMode() != Mode::busy;
            },
            20000));
    }
};

TEST_F(DeckBaseFiles, SaveMenuAndChooserSaveTheTakeWithTheFormatsExtension)
{
    // Before showTake there is no take, so no save menu is captured.
    deck->showSaveMenu();
    EXPECT_FALSE(deck->log->menu.has_value()) << "no menu without a take";

    showTake();
    deck->showSaveMenu();
    ASSERT_TRUE(deck->log->menu.has_value());
    EXPECT_EQ(deck->log->menuTarget, &deck->saveKey);
    deck->log->menuChosen(2); // WAV 16-bit
    ASSERT_EQ(deck->log->requests.size(), 1u);
    const auto& request = deck->log->requests[0];
    EXPECT_EQ(request.title, "Save the take");
    // The chooser proposes the take's name with the format's extension in the save folder, and
    // asks to warn about overwriting.
    EXPECT_EQ(request.initial, saveFolder().getChildFile("Song.wav"));
    EXPECT_EQ(request.patterns, "*.wav");
    EXPECT_TRUE(request.flags & juce::FileBrowserComponent::warnAboutOverwriting);

    // The user types an .mp3 name, but the save follows the WAV choice and replaces the extension.
    // No question is asked, since mine.wav does not exist yet.
    deck->log->fileChosen(saveFolder().getChildFile("mine.mp3"));
    EXPECT_TRUE(deck->log->questions.empty());
    waitForJob();
    EXPECT_TRUE(saveFolder().getChildFile("mine.wav").existsAsFile()) << session->getStatus();
    EXPECT_FALSE(saveFolder().getChildFile("mine.mp3").exists());
    EXPECT_EQ(session->getLastSaveOptions().format, SaveFormat::wav16);
}

TEST_F(DeckBaseFiles, AnExistingFileTheExtensionLeadsToIsNotReplacedWithoutAsking)
{
    showTake();
    saveFolder().createDirectory();
    const auto existing = saveFolder().getChildFile("song.wav");
    ASSERT_TRUE(existing.replaceWithText("keep me"));

    // Calls chooseSaveFile directly, skipping the menu; this choice gives a .wav extension, as the
    // question below shows.
    deck->chooseSaveFile(*ui::deckMenus::choiceFor(1, 1), false);
    deck->log->fileChosen(saveFolder().getChildFile("song")); // the chooser asked about "song" only
    // The chooser only knew "song", so the deck must notice that adding the extension lands on
    // song.wav and ask before saving.
    ASSERT_EQ(deck->log->questions.size(), 1u);
    EXPECT_EQ(deck->log->questions[0].message,
              "A file named \"song.wav\" already exists in \"" + saveFolder().getFileName()
                  + "\". Do you want to replace it?");
    EXPECT_EQ(deck->log->questions[0].yes, "Replace");
    EXPECT_EQ(session->getMode(), Mode::stopped) << "nothing is saved before the answer";
    EXPECT_EQ(existing.loadFileAsString(), "keep me");

    // Agreeing starts the save, and the file's contents are replaced once the job ends.
    deck->log->onYes();
    waitForJob();
    EXPECT_NE(existing.loadFileAsString(), "keep me") << "replaced after the user agreed";

    deck->chooseSaveFile(*ui::deckMenus::choiceFor(1, 1), false);
    // The chosen path already ends in .wav, so the deck leaves the overwrite question to the
    // chooser and asks nothing more.
    deck->log->fileChosen(existing); // the chooser itself asked about this name
    EXPECT_EQ(deck->log->questions.size(), 1u) << "no second question";
    waitForJob();
}

TEST_F(DeckBaseFiles, AdvancedSaveMenuSavesStemsAndTheTape)
{
    showTake(Session::View::advanced);
    deck->showSaveMenu();
    // Saving the whole tape proposes the take's name with the tape extension, and adds that
    // extension to a bare chosen name.
    deck->log->menuChosen(ui::deckMenus::saveTapeId);
    ASSERT_EQ(deck->log->requests.size(), 1u);
    EXPECT_EQ(deck->log->requests[0].title, "Save the whole tape");
    EXPECT_EQ(deck->log->requests[0].initial.getFileName(), "Song.wendloft");
    deck->log->fileChosen(saveFolder().getChildFile("tape"));
    waitForJob();
    EXPECT_TRUE(saveFolder().getChildFile("tape.wendloft").existsAsFile()) << session->getStatus();

    deck->showSaveMenu();
    // This item saves the mix and one file per track; only the chooser request is checked, and no
    // file is chosen.
    deck->log->menuChosen(103);
    EXPECT_EQ(deck->log->requests.back().title, "Save the mix and each track");
    EXPECT_EQ(deck->log->requests.back().patterns, "*.wav");
}

TEST_F(DeckBaseFiles, LoadMenuOpensTheChooserAndLoadsTheChosenFile)
{
    deck->showLoadMenu();
    // The load chooser filters with TakeLoader's wildcard.
    deck->log->menuChosen(ui::deckMenus::loadFileId);
    ASSERT_EQ(deck->log->requests.size(), 1u);
    EXPECT_EQ(deck->log->requests[0].title, "Load a sound file");
    EXPECT_EQ(deck->log->requests[0].patterns, TakeLoader::wildcard());

    // A chosen file that does not exist leaves the session without a take.
    deck->log->fileChosen(saveFolder().getChildFile("no such file.wav"));
    EXPECT_EQ(session->getMode(), Mode::noTake) << "a file that is gone is ignored";

    deck->showLoadMenu();
    // Showing the takes folder passes it to the log, and the folder exists afterwards.
    deck->log->menuChosen(ui::deckMenus::showTakesFolderId);
    ASSERT_EQ(deck->log->shown.size(), 1u);
    EXPECT_EQ(deck->log->shown[0], session->getTakesFolder());
    EXPECT_TRUE(session->getTakesFolder().isDirectory());

    int batches = 0;
    // Batch conversion goes to the owner through onBatchConvert rather than to a dialog.
    deck->onBatchConvert = [&] { ++batches; };
    deck->showLoadMenu();
    deck->log->menuChosen(ui::deckMenus::batchConvertId);
    EXPECT_EQ(batches, 1);
}

TEST_F(DeckBaseFiles, AlbumWithoutATakeSaysWhyAndShowsNoMenu)
{
    // With no take the album menu is not shown, and the status explains why as a hint, not an
    // error.
    deck->showAlbumMenu();
    EXPECT_FALSE(deck->log->menu.has_value());
    EXPECT_EQ(session->getStatus(), "Record or load a take first, then ALBUM finds the songs in it.");
    EXPECT_FALSE(session->isStatusError());

    showTake();
    // A divider at 10 s splits the take; clearing the dividers leaves one track.
    session->addDivider((int64_t) (10 * smallRate));
    deck->showAlbumMenu();
    deck->log->menuChosen(ui::deckMenus::clearDividersId);
    EXPECT_TRUE(session->getDividers().empty());
    EXPECT_EQ(session->getStatus(), "The dividers are gone: one track.");

    session->addDivider((int64_t) (10 * smallRate));
    deck->showAlbumMenu();
    // Choosing an album format asks where to put a folder named after the take, with the format in
    // the chooser's title.
    deck->log->menuChosen(ui::deckMenus::firstAlbumFormatId + 3); // MP3 320
    ASSERT_EQ(deck->log->requests.size(), 1u);
    EXPECT_EQ(deck->log->requests[0].title, "Where to put the album folder \"Song\" (MP3 320 kbps)");
}

// A take named after a song from the player may be called "~" or "~user": the choosers still
// start in the save folder, with a name that is no path to a home folder.
TEST_F(DeckBaseFiles, ChoosersOfATakeNamedFromOutsideStartInTheSaveFolder)
{
    // The leading '~' is dropped from the proposed name, so "~nobody" gives nobody.wav and
    // nobody.wendloft in the save folder.
    showTake(Session::View::simple, "~nobody");
    deck->chooseSaveFile(*ui::deckMenus::choiceFor(1, 1), false);
    deck->chooseTapeToSave();
    ASSERT_EQ(deck->log->requests.size(), 2u);
    EXPECT_EQ(deck->log->requests[0].initial, saveFolder().getChildFile("nobody.wav"));
    EXPECT_EQ(deck->log->requests[1].initial, saveFolder().getChildFile("nobody.wendloft"));

    // A bare "~" leaves no name at all, so Take is used instead. Requests accumulate across
    // showTake calls, hence index 2.
    showTake(Session::View::simple, "~");
    deck->chooseSaveFile(*ui::deckMenus::choiceFor(1, 1), false);
    ASSERT_EQ(deck->log->requests.size(), 3u);
    EXPECT_EQ(deck->log->requests[2].initial, saveFolder().getChildFile("Take.wav"));
}

TEST_F(DeckBaseFiles, QuittingWithUnsavedWorkAsksFirst)
{
    int quits = 0;
    // With no take there is nothing to lose, so the callback runs at once.
    deck->requestQuit([&] { ++quits; });
    EXPECT_EQ(quits, 1) << "nothing to lose: quits at once";

    showTake();
    SessionProbe::markTakeUnsaved(*session, true);
    // With unsaved work the callback waits on the question and runs only when Close is chosen.
    deck->requestQuit([&] { ++quits; });
    EXPECT_EQ(quits, 1);
    ASSERT_EQ(deck->log->questions.size(), 1u);
    EXPECT_EQ(deck->log->questions[0].message, "Close Wendloft?\n\n\"Song\" has not been saved. (A recording stays in "
                                               "LOAD > Earlier takes, without your edits.)");
    EXPECT_EQ(deck->log->questions[0].yes, "Close");
    EXPECT_EQ(deck->log->questions[0].no, "Cancel");
    deck->log->onYes();
    EXPECT_EQ(quits, 2);
}

TEST_F(DeckBaseFiles, EjectInTheAdvancedViewScrapsTheTrackCapturedWhenTheMenuOpened)
{
    showTake(Session::View::advanced);
    // The selection changes after the menu opens, yet the scrap must still hit track 0, the track
    // captured when the menu opened.
    deck->showEjectMenu();
    SessionProbe::select(*session, 1, 0);
    deck->log->menuChosen(ui::deckMenus::scrapTrackId);
    EXPECT_EQ(session->getTape().tracks[0].take, nullptr);
}

TEST_F(DeckBaseFiles, RecordFromListsTheViewsSourcesAndAChoiceSetsTheSource)
{
    // Fills the source box from the session's rig; id 1 starts out selected.
    deck->refreshSources();
    EXPECT_EQ(deck->sourceBox.getSelectedId(), 1);
    const int headphonesLike = 2; // "Fake Speakers" of the rig
    // A synchronous notification makes the box's change reach the session before the checks below.
    deck->sourceBox.setSelectedId(headphonesLike, juce::sendNotificationSync);
    EXPECT_EQ(session->getSource().device, "fake.speakers");
    EXPECT_TRUE(deck->sourceBox.getTooltip().startsWith("Record system audio"));
}
} // namespace
} // namespace wendloft::test

namespace wendloft::test
{
namespace
{
class DeckBaseColours : public DeckBaseKeys
{
protected:
    // Deletes the user's colour files, reloads the skin list and selects skin 0, so the next test
    // starts with the stock skins.
    ~DeckBaseColours() override
    {
        userFolder().deleteRecursively();
        ui::loadSkinFiles(ui::skinFolders());
        ui::setSkin(0);
    }
    // The user's colour folder is the last of the skin folders.
    static juce::File userFolder() { return ui::skinFolders().back(); }
};

TEST_F(DeckBaseColours, SavingTheColoursWritesANewFileEachTimeAndPicksIt)
{
    int skinChanges = 0;
    deck->onSkinChanged = [&] { ++skinChanges; };
    // Skin 1 is Walnut, the item marked [x] in the menu lines below.
    ui::setSkin(1);
    deck->showSkinMenu();
    ASSERT_TRUE(deck->log->menu.has_value());
    auto lines = menuLines(*deck->log->menu);
    EXPECT_EQ(lines[0], "# Colors");
    EXPECT_EQ(lines[2], "101 Walnut  -  Seventies hi-fi: champagne face, walnut cheeks, amber glow [x]");
    // The user section is absent until a colour file has been saved.
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains("# Your color files")));

    // Saving writes a copy named "(mine)" and selects it. It also stores the copy's name in the
    // settings, explains the next steps in the status and shows the new file.
    deck->log->menuChosen(ui::deckMenus::saveColoursId);
    const auto first = userFolder().getChildFile("Walnut (mine).tapecolors");
    EXPECT_TRUE(first.existsAsFile());
    EXPECT_EQ(ui::skin().name, "Walnut (mine)");
    EXPECT_EQ(session->getSettings().getValue("skinName"), "Walnut (mine)");
    EXPECT_EQ(session->getStatus(), "Saved Walnut (mine).tapecolors - open it in a text editor, change the colors, save, "
                                    "and pick it again under COLORS.");
    ASSERT_FALSE(deck->log->shown.empty());
    EXPECT_EQ(deck->log->shown.back(), first);

    deck->showSkinMenu();
    deck->log->menuChosen(ui::deckMenus::firstSkinId + 1); // Walnut again
    EXPECT_EQ(ui::skin().name, "Walnut");
    deck->showSkinMenu();
    deck->log->menuChosen(ui::deckMenus::saveColoursId);
    // Saving from Walnut again cannot reuse "Walnut (mine)", so it writes the next free name,
    // "(mine 2)".
    EXPECT_TRUE(userFolder().getChildFile("Walnut (mine 2).tapecolors").existsAsFile());
    deck->showSkinMenu();
    lines = menuLines(*deck->log->menu);
    EXPECT_THAT(lines, ::testing::Contains("# Your color files"));
    EXPECT_THAT(lines, ::testing::Contains(::testing::EndsWith(" Walnut (mine 2)  -  Edited from Walnut [x]")));
    // The expected 3 matches the three menu choices that change the skin: two saves and picking
    // Walnut again.
    EXPECT_EQ(skinChanges, 3);

    deck->log->menuChosen(ui::deckMenus::openColoursFolderId);
    EXPECT_EQ(deck->log->shown.back(), userFolder());
}

TEST_F(DeckBaseColours, AColourFilesPictureIsDrawnOverTheFaceOnceChosenAndStaysOnReopening)
{
    ASSERT_TRUE(userFolder().createDirectory());
    ui::Skin mine = ui::getSkin(0);
    mine.name = "Pictured";
    // Writes a colour file from skin 0 under a new name, then a plum-filled PNG with the same base
    // name beside it.
    ASSERT_TRUE(ui::saveSkinFile(mine, userFolder().getChildFile("pictured.tapecolors")));
    const juce::Colour plum(0xff7a2a5cu);
    juce::Image picture(juce::Image::RGB, 8, 6, true);
    picture.clear(picture.getBounds(), plum);
    {
        juce::FileOutputStream out(userFolder().getChildFile("pictured.png"));
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE(png.writeImageToStream(picture, out));
    }
    // A point on the deck's face that the bare skin does not paint plum.
    const juce::Point<int> bareFace(600, 560);
    EXPECT_NE(paintComponent(*deck).getPixelAt(bareFace.x, bareFace.y), plum);

    deck->showSkinMenu();
    // User files follow the stock skins, so the last id picks this one.
    deck->log->menuChosen(ui::deckMenus::firstSkinId + ui::getNumSkins() - 1);
    ASSERT_EQ(ui::skin().name, "Pictured");
    // skinChanged is called here so the next paint uses the new skin and its picture.
    deck->skinChanged();
    EXPECT_EQ(paintComponent(*deck).getPixelAt(bareFace.x, bareFace.y), plum);

    deck->showSkinMenu(); // reloads the colour files
    deck->skinChanged();
    // The picture must still be drawn after the menu has reloaded the colour files.
    EXPECT_EQ(paintComponent(*deck).getPixelAt(bareFace.x, bareFace.y), plum);
}

TEST_F(DeckBaseColours, AThousandColourFilesNeverReachTheFixedItems)
{
    ASSERT_TRUE(userFolder().createDirectory());
    ui::Skin mine = ui::getSkin(0);
    // Writes a thousand user files, so the skin ids stretch far toward the fixed menu items' ids.
    for (int i = 0; i < 1000; ++i)
    {
        mine.name = "Mine " + juce::String(i).paddedLeft('0', 4);
        ASSERT_TRUE(ui::saveSkinFile(mine, userFolder().getChildFile(mine.name + ".tapecolors")));
    }
    deck->showSkinMenu();
    std::set<int> ids;
    for (juce::PopupMenu::MenuItemIterator it(*deck->log->menu); it.next();)
    {
        // Items with id 0 are skipped; every other id must appear only once.
        if (it.getItem().itemID != 0)
        {
            EXPECT_TRUE(ids.insert(it.getItem().itemID).second) << "id " << it.getItem().itemID << " twice";
        }
    }
    const int last = ui::getNumSkins() - 1;
    // Choosing the last id must select the last user file.
    deck->log->menuChosen(ui::deckMenus::firstSkinId + last);
    EXPECT_EQ(ui::skin().name, ui::getSkin(last).name);
    EXPECT_TRUE(ui::skin().name.startsWith("Mine "));
    EXPECT_TRUE(deck->log->shown.empty()) << "no fixed item ran";
}
} // namespace
} // namespace wendloft::test

namespace wendloft::test
{
namespace
{
// Fixture on a ScriptedSession, so recording runs on scripted input; the deck is built on that
// session and released first.
class DeckBaseRecording : public ScriptedSession
{
protected:
    DeckBaseRecording() { deck = std::make_unique<TestDeck>(*session); }
    ~DeckBaseRecording() override { deck.reset(); }
    std::unique_ptr<TestDeck> deck;
};

TEST_F(DeckBaseRecording, RecLatchesWhileRecordingAndQuittingStopsItFirstThenAsks)
{
    // A default RecordSource, for which the tick below enables REC.
    session->setSource(RecordSource {});
    deck->refreshTick();
    click(deck->recKey);
    ASSERT_EQ(session->getMode(), Session::Mode::recording) << session->getStatus();
    // Feeds scripted input into the recording before the tick reads the state.
    recordLevel(0.5, 0.3f);
    deck->refreshTick();
    EXPECT_TRUE(deck->recKey.isLatched());
    EXPECT_TRUE(deck->counter.getState().recording);
    // While recording, the keys and boxes that would change the take, source or view are disabled,
    // while STOP and PAUSE stay enabled.
    for (juce::Component* off : std::initializer_list<juce::Component*> { &deck->playKey, &deck->saveKey, &deck->loadKey,
                                                                        &deck->ejectKey, &deck->sourceBox,
                                                                        &deck->modeSwitch, &deck->batchKey })
        EXPECT_FALSE(off->isEnabled()) << off->getName();
    EXPECT_TRUE(deck->stopKey.isEnabled());
    EXPECT_TRUE(deck->pauseKey.isEnabled());

    int quits = 0;
    // Quitting during a recording stops it first and keeps the take. Whether it then asks depends
    // on isTakeDirty, so both outcomes are accepted.
    deck->requestQuit([&] { ++quits; });
    EXPECT_NE(session->getMode(), Session::Mode::recording);
    EXPECT_TRUE(session->hasTake()) << "the recording is kept";
    if (session->isTakeDirty())
    {
        EXPECT_EQ(quits, 0);
        ASSERT_EQ(deck->log->questions.size(), 1u);
        EXPECT_TRUE(deck->log->questions[0].message.startsWith("Close Wendloft?"));
    }
    else
    {
        EXPECT_EQ(quits, 1);
    }
}
} // namespace
} // namespace wendloft::test
