// The track header's keys, name and menu reach the Session as the calls it makes; M and S are
// one undo step per click; the DRAG grip renders the track once per press.
#include "DeckHarness.h"
#include "MenuProbe.h"
#include "TrackLanesFixture.h"

#include "ui/deck/TrackHeader.h"
#include "ui/look/SkinList.h"

namespace wendloft::test
{
namespace
{
using P = juce::Point<float>;

// Fixture that builds one TrackHeader over the session of TrackLanesTest and keeps the header's
// two static hooks, startFileDrag and showPopup, so tests can replace them with recorders.
class TrackHeaders : public TrackLanesTest
{
protected:
    // The header is destroyed before the hooks are put back, so nothing it does while going away
    // reaches a test's recorder. The hooks return to the values captured when the fixture was
    // made, so one test's replacement never carries into the next.
    ~TrackHeaders() override
    {
        header.reset();
        ui::TrackHeader::startFileDrag = originalDrag;
        ui::TrackHeader::showPopup = originalPopup;
    }

    // Shows the tape in the advanced view, then replaces any earlier header with a fresh one for
    // the track at index, sized 170 by 92 like one row.
    ui::TrackHeader& headerFor(const TapeState& tape, int index)
    {
        show(tape, View::advanced);
        header = std::make_unique<ui::TrackHeader>(*session, index);
        header->setBounds(0, 0, 170, 92);
        header->setVisible(true);
        return *header;
    }

    // The advanced view shows at least three tracks; the two empty ones are removed.
    void oneTrack()
    {
        // Removing index 2 before index 1 keeps the second index valid; the header stays on track
        // 0, which holds the only take.
        headerFor(tracks(3, 1), 0);
        session->removeTrack(2);
        session->removeTrack(1);
        ASSERT_EQ(session->getTape().tracks.size(), 1u);
    }

    // Only the PopupMenu half of buildMenu is rendered. In the expected lines "#" marks the title,
    // a leading "- " an item the track does not allow, and "---" a separator.
    std::vector<std::string> menu() { return menuLines(header->buildMenu().first); }

    void press(P at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // Kept so the later drag and release events report this point as their mouse-down
        // position, which the grip's drag distance is measured from.
        pressPoint = at;
        header->mouseDown(mouseEvent(*header, at, at, mods));
    }
    void dragTo(P at) { header->mouseDrag(mouseEvent(*header, at, pressPoint)); }
    // Empty modifiers mean no button is held on release.
    void release(P at) { header->mouseUp(mouseEvent(*header, at, pressPoint, {})); }

    std::unique_ptr<ui::TrackHeader> header;
    P pressPoint;
    // Captured at construction, before any test swaps the hook, for the destructor to restore.
    decltype(ui::TrackHeader::startFileDrag) originalDrag = ui::TrackHeader::startFileDrag;
    decltype(ui::TrackHeader::showPopup) originalPopup = ui::TrackHeader::showPopup;
};

TEST_F(TrackHeaders, KeysArmMuteAndSoloTheirTrack)
{
    // Three tracks with takes on the first two; the header is for the middle one, so track 0 shows
    // that the keys reach only their own track.
    auto& h = headerFor(tracks(3, 2), 1);
    test::click(h.getArmKey());
    EXPECT_EQ(session->getArmedTrack(), 1);
    // The key's toggle state follows the session only after a refresh.
    h.refresh(0.0, false);
    EXPECT_TRUE(h.getArmKey().getToggleState());

    test::click(h.getMuteKey());
    EXPECT_TRUE(track(1).mix.mute);
    test::click(h.getSoloKey());
    EXPECT_TRUE(track(1).mix.solo);
    EXPECT_FALSE(track(0).mix.mute);
    EXPECT_FALSE(track(0).mix.solo);
}

TEST_F(TrackHeaders, EveryClickOfMuteOrSoloIsAnUndoStepOfItsOwn)
{
    auto& h = headerFor(tracks(2, 1), 0);
    test::click(h.getMuteKey());
    test::click(h.getMuteKey()); // a quick second click does not merge with the first
    test::click(h.getSoloKey());
    // Two mutes and a solo give three steps; the two mutes cancel, so mute ends false and solo
    // true.
    EXPECT_EQ(undoSteps(), 3u);
    EXPECT_FALSE(track(0).mix.mute);
    EXPECT_TRUE(track(0).mix.solo);

    // The first undo takes back only the solo, and mute is still off from the second click. The
    // second undo takes back that click, so mute is on again.
    session->undo();
    EXPECT_FALSE(track(0).mix.solo);
    EXPECT_FALSE(track(0).mix.mute);
    session->undo();
    EXPECT_TRUE(track(0).mix.mute);
    h.refresh(0.0, false);
    EXPECT_TRUE(h.getMuteKey().getToggleState());
}

TEST_F(TrackHeaders, RecordingDisablesTheArmKey)
{
    auto& h = headerFor(tracks(2, 1), 1);
    // In recording mode the arm key is disabled after a refresh; back in stopped mode it is
    // enabled again.
    SessionProbe::setMode(*session, Mode::recording);
    h.refresh(0.0, false);
    EXPECT_FALSE(h.getArmKey().isEnabled());
    SessionProbe::setMode(*session, Mode::stopped);
    h.refresh(0.0, false);
    EXPECT_TRUE(h.getArmKey().isEnabled());
}

TEST_F(TrackHeaders, RenamingStoresTheSessionsCutOfTheName)
{
    auto& h = headerFor(tracks(2), 1);
    // Fifty letters with two spaces on each side. The session trims the spaces and keeps the first
    // forty letters, and the label shows that stored name after a refresh.
    const juce::String longName = "  " + juce::String::repeatedString("abcdefghij", 5) + "  ";
    h.getNameLabel().setText(longName, juce::sendNotificationSync);
    EXPECT_EQ(track(1).name, juce::String::repeatedString("abcdefghij", 4));
    h.refresh(0.0, false);
    EXPECT_EQ(h.getNameLabel().getText(), track(1).name);

    // A name of only spaces is not kept: the track falls back to "Track " followed by its id.
    h.getNameLabel().setText("   ", juce::sendNotificationSync);
    EXPECT_EQ(track(1).name, "Track " + juce::String(track(1).id));
    h.refresh(0.0, false);
    EXPECT_EQ(h.getNameLabel().getText(), track(1).name);
}

TEST_F(TrackHeaders, RefreshLeavesANameBeingTypedAlone)
{
    auto& h = headerFor(tracks(2), 0);
    // An open editor holds unsent text. The session rename must not replace it on refresh, and
    // hideEditor(false) keeps the editor's contents, so the typed name wins.
    h.getNameLabel().showEditor();
    ASSERT_TRUE(h.getNameLabel().isBeingEdited());
    h.getNameLabel().getCurrentTextEditor()->setText("Half typed", false);
    session->renameTrack(0, "Renamed elsewhere");
    h.refresh(0.0, true);
    EXPECT_EQ(h.getNameLabel().getCurrentTextEditor()->getText(), "Half typed");
    h.getNameLabel().hideEditor(false);
    EXPECT_EQ(track(0).name, "Half typed");
}

TEST_F(TrackHeaders, NameFollowsTheSkin)
{
    auto& h = headerFor(tracks(2), 0);
    // Starts from skin 0 so the first cream is known. The loop then tries skins 1 to 7 for one
    // with another cream, and the last line restores skin 0 for later tests.
    ui::setSkin(0);
    h.refresh(0.0, false);
    const auto first = h.getNameLabel().findColour(juce::Label::textColourId);
    EXPECT_EQ(first, ui::skin().cream);
    for (int index = 1; index < 8 && ui::skin().cream == first; ++index)
        ui::setSkin(index);
    ASSERT_NE(ui::skin().cream, first) << "no skin with another cream";
    h.refresh(0.016, false);
    EXPECT_EQ(h.getNameLabel().findColour(juce::Label::textColourId), ui::skin().cream);
    EXPECT_EQ(h.getNameLabel().findColour(juce::Label::outlineWhenEditingColourId), ui::skin().wave);
    ui::setSkin(0);
}

TEST_F(TrackHeaders, ContentsLineNamesTheTakeCountsClipsOrSaysEmpty)
{
    // Track 1 ends up with its take plus two more clips, three in all; track 2 has none.
    auto tape = tracks(3, 2);
    auto extra = clipOf(constantTake(rate, 100, 0.5f), 20000);
    tape.tracks[1].appendClip(extra);
    tape.tracks[1].appendClip(extra);
    headerFor(tape, 0);
    // One clip shows its take name, several show their count, and none shows "empty".
    EXPECT_EQ(header->describeContents(), "Take 1");
    header->setTrack(1);
    EXPECT_EQ(header->describeContents(), "3 clips");
    header->setTrack(2);
    EXPECT_EQ(header->describeContents(), "empty");
}

TEST_F(TrackHeaders, ARightClickOrCtrlClickOpensTheMenuAndAPlainClickDoesNot)
{
    std::vector<std::string> shown;
    // Records the first menu line instead of opening a popup, and checks that the popup is
    // anchored to the header itself.
    ui::TrackHeader::showPopup = [&](const juce::PopupMenu& menu, juce::Component& target, std::function<void(int)>) {
        EXPECT_EQ(&target, header.get());
        shown.push_back(menuLines(menu).at(0));
    };
    headerFor(tracks(3, 1), 1);
    // The cases run in order on one header, so menus is the running total: a plain left press
    // opens none, a right press one, and a ctrl left press a second.
    const struct
    {
        juce::ModifierKeys mods;
        size_t menus;
    } cases[] = {
        { juce::ModifierKeys::leftButtonModifier, 0 },
        { juce::ModifierKeys::rightButtonModifier, 1 },
        { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier, 2 },
    };
    for (const auto& c : cases)
    {
        press({ 40, 10 }, c.mods);
        release({ 40, 10 });
        EXPECT_EQ(shown.size(), c.menus) << c.mods.getRawFlags();
    }
    // Both menus are titled for index 1, which shows as Track 2.
    EXPECT_EQ(shown, (std::vector<std::string> { "# Track 2", "# Track 2" }));
}

TEST_F(TrackHeaders, MenuOffersWhatTheTrackAllows)
{
    headerFor(tracks(3, 1), 0);
    // On the first track Move up is the one move not allowed, and the closing hint line is greyed.
    EXPECT_EQ(menu(), (std::vector<std::string> { "# Track 1", "1 Rename...", "- 2 Move up", "3 Move down", "---",
                                                  "4 Remove all clips from track", "5 Remove the track", "---",
                                                  "- 6 To bring it into your audio program: drag the DRAG grip onto a "
                                                  "track there" }));
    // On the last track Move down is off, and with no take on it, so is removing clips.
    header->setTrack(2);
    const auto last = menu();
    EXPECT_EQ(last[2], "2 Move up");
    EXPECT_EQ(last[3], "- 3 Move down");
    EXPECT_EQ(last[5], "- 4 Remove all clips from track"); // no take on it

    // While recording is paused, both removals are off even on track 0, which has a take.
    SessionProbe::setMode(*session, Mode::recordingPaused);
    header->setTrack(0);
    const auto recording = menu();
    EXPECT_EQ(recording[5], "- 4 Remove all clips from track");
    EXPECT_EQ(recording[6], "- 5 Remove the track");

    SessionProbe::setMode(*session, Mode::stopped);
    // With a single track, removing it is off; index 1 then names no track, and the menu is empty.
    oneTrack();
    EXPECT_EQ(menu()[6], "- 5 Remove the track");
    header->setTrack(1);
    EXPECT_TRUE(menu().empty()); // a track that has gone offers no menu
}

TEST_F(TrackHeaders, MenuChoicesMoveEmptyAndRemoveTheTrackItWasOpenedFor)
{
    headerFor(tracks(3, 2), 0);
    // The callback is bound to the track index the menu was built for, here 0.
    const auto moveDown = header->buildMenu().second;
    header->setTrack(2); // renumbered while the menu is open: the choice still acts on track 0
    // Item 3 (Move down) swaps tracks 0 and 1, so their names swap.
    moveDown(3);
    EXPECT_EQ(track(1).name, "Track 1");
    EXPECT_EQ(track(0).name, "Track 2");

    header->setTrack(1);
    // Built for index 1, which now holds the track named Track 1; item 2 (Move up) brings it back
    // to index 0.
    auto chosen = header->buildMenu().second;
    chosen(2);
    EXPECT_EQ(track(0).name, "Track 1");

    // Item 4 clears the clips at index 1, Track 2. Item 5 then removes that track, leaving two,
    // and each of the four choices is one undo step.
    header->buildMenu().second(4);
    EXPECT_EQ(track(1).take, nullptr);

    header->buildMenu().second(5);
    EXPECT_EQ(session->getTape().tracks.size(), 2u);
    EXPECT_EQ(undoSteps(), 4u);

    header->setTrack(0);
    // A callback that outlives its header does nothing for any item.
    const auto late = header->buildMenu().second;
    header.reset();
    late(5); // the header has gone: nothing happens
    late(6); // and the hint is no command
    EXPECT_EQ(session->getTape().tracks.size(), 2u);
}

TEST_F(TrackHeaders, RemovingTheLastTrackIsRefusedWithTheSessionsMessage)
{
    oneTrack();
    const auto steps = undoSteps();
    // Item 5 for track 0 asks to remove the only track; the session refuses with its status
    // message and adds no undo step.
    header->menuChosen(5, 0);
    EXPECT_EQ(session->getTape().tracks.size(), 1u);
    EXPECT_EQ(session->getStatus(), "A tape needs at least one track.");
    EXPECT_EQ(undoSteps(), steps);
}

TEST_F(TrackHeaders, PressSelectsTheTrackAndTheGripDragsItOutOncePerPress)
{
    std::vector<juce::String> dragged;
    // The hook records each path and reports the drag as started.
    ui::TrackHeader::startFileDrag = [&](const juce::String& path, juce::Component&) {
        dragged.push_back(path);
        return true;
    };
    headerFor(tracks(3, 2), 1);
    const P grip = header->gripArea().getCentre().toFloat();

    // A press on the grip also selects the header's track.
    press(grip);
    EXPECT_EQ(session->getSelectedTrack(), 1);
    // A 5 pixel move starts no drag, but 6 pixels does. The further moves of the same press start
    // none, so one path is recorded, and it names an existing .wav file.
    dragTo(grip + P(5.0f, 0.0f));
    EXPECT_TRUE(dragged.empty());
    dragTo(grip + P(6.0f, 0.0f));
    dragTo(grip + P(30.0f, 0.0f));
    release(grip + P(30.0f, 0.0f));
    ASSERT_EQ(dragged.size(), 1u);
    EXPECT_TRUE(juce::File(dragged[0]).existsAsFile());
    EXPECT_TRUE(dragged[0].endsWith(".wav"));

    // A new press rearms the grip, and a vertical move counts too.
    press(grip); // the next press drags again
    dragTo(grip + P(0.0f, 10.0f));
    EXPECT_EQ(dragged.size(), 2u);
}

TEST_F(TrackHeaders, GripOfAnEmptyTrackOnlySelectsIt)
{
    int drags = 0;
    // The recorder counts calls, so drags stays 0 only if the grip never asks to drag.
    ui::TrackHeader::startFileDrag = [&](const juce::String&, juce::Component&) { return ++drags > 0; };
    headerFor(tracks(3, 1), 2);
    const P grip = header->gripArea().getCentre().toFloat();
    press(grip);
    dragTo(grip + P(40.0f, 0.0f));
    EXPECT_EQ(session->getSelectedTrack(), 2);
    EXPECT_EQ(drags, 0);
    // An empty track's grip reports no error either.
    EXPECT_FALSE(session->isStatusError());
}

TEST_F(TrackHeaders, RepaintsWholeOnlyWhenWhatItShowsChanged)
{
    auto& h = headerFor(tracks(3, 2), 1);
    // Records each area the header asks to repaint; wholeRepaints counts the areas that cover the
    // whole header.
    auto& repaints = RepaintRecorder::attach(h);
    const auto wholeRepaints = [&] {
        return std::count(repaints.areas.begin(), repaints.areas.end(), h.getLocalBounds());
    };
    // A first refresh settles the state, so a second with nothing changed asks for no repaint.
    h.refresh(0.0, false);
    repaints.clear();
    h.refresh(0.016, false);
    EXPECT_EQ(repaints.count(), 0);

    // Selecting the header's track changes its look, which takes one whole repaint.
    session->selectTrack(1);
    h.refresh(0.016, false);
    EXPECT_EQ(wholeRepaints(), 1);

    repaints.clear();
    session->armTrack(1); // "ARMED" appears under the keys
    h.refresh(0.016, false);
    EXPECT_EQ(wholeRepaints(), 1);
    repaints.clear();
    session->armTrack(0); // and goes again
    h.refresh(0.016, false);
    EXPECT_EQ(wholeRepaints(), 1);
    repaints.clear();
    h.refresh(0.016, false);
    EXPECT_EQ(repaints.count(), 0);
}
} // namespace
} // namespace wendloft::test
