// The waveform view's context menu (its items for a fade, for empty space and in a lane, and
// the Session call of each), the Clip Properties dialog, and stale results.
#include "WaveformFixture.h"

#include "model/PlatformText.h"

namespace wendloft::test
{
namespace
{

// A menu entry flattened into plain values so that tests can compare it.
struct Item
{
    int id;
    juce::String text;
    bool enabled;
    bool ticked;
    juce::String key; // shown in the menu's key column
};

// The menu's items in order; separators as id 0 with an empty text, headers as id -1.
std::vector<Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    // The iterator is built without asking for recursion, so items inside submenus are not listed.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            items.push_back({ 0, {}, false, false, {} });
        else
            items.push_back({ item.isSectionHeader ? -1 : item.itemID, item.text, item.isEnabled, item.isTicked,
                              item.shortcutKeyDescription });
    }
    return items;
}

// Returns the first item with that id, or nullptr when there is none. The pointer lives only as
// long as the vector it points into.
const Item* find(const std::vector<Item>& items, int id)
{
    for (const auto& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

class WaveformMenu : public WaveformTest
{
protected:
    // The fade-out gets the exponential shape so that the fade-out section has a ticked shape
    // other than Linear.
    WaveformMenu()
    {
        auto tape = tapeOf({ constantTake(smallRate, 8000, 0.5f) }, smallRate);
        tape.tracks[0].edit.fadeIn = 1000; // x 6 .. 106
        tape.tracks[0].edit.fadeOutShape = FadeShape::exponential;
        tape.tracks[0].edit.fadeOut = 1000; // x 706 .. 806
        show(tape);
    }

    // Opens the menu with the pointer at x (as a right-click there would) and returns it.
    std::pair<juce::PopupMenu, std::function<void(int)>> menuAt(ui::WaveformView& view, float x, float y = 120)
    {
        // The pointer position must be set before the menu is built, because items that act at a
        // frame use it. At x 600 that frame is (600 - 6) × 10 = 5940, which becomes the divider's
        // frame in the edit test.
        view.mouseMove(event(view, { x, y }, { x, y }));
        // The result is the menu and a callback that takes the chosen item's id.
        return view.buildContextMenu(view.hitTest(juce::Point<float>(x, y)));
    }
};

TEST_F(WaveformMenu, EditSectionForEmptySpace)
{
    auto& view = singleView();
    // At x 406 (frame 4000) the pointer lies between the fades at x 6..106 and 706..806, so only
    // the edit section appears.
    auto [menu, chosen] = menuAt(view, 406);
    const auto items = itemsOf(menu);
    // Each item's text, and the key shown in the menu's key column.
    const struct
    {
        int id;
        const char* text;
        juce::String key;
    } expected[] = {
        { 42, "Clip Properties...", "" }, { 0, "", "" },
        { 10, "Cut the selection", "Del" }, { 11, "Keep only the selection", "K" },
        { 20, "Turn the selection up 1 dB", "Up" }, { 21, "Turn the selection down 1 dB", "Down" },
        { 22, "The selection back to 0 dB", "" }, { 0, "", "" },
        { 12, "Select all", platformText("Ctrl+A") }, { 13, "Normalize to -1 dBFS", "N" },
        { 14, "Volume back to 0 dB", "" }, { 15, "Remove the fades", "" },
        { 24, "Remove every volume change in selections", "" }, { 0, "", "" },
        { 16, "Undo", platformText("Ctrl+Z") }, { 17, "Redo", platformText("Ctrl+Y") }, { 0, "", "" },
        { 30, "Add an album divider here", "" }, { 0, "", "" }, { 18, "Zoom to fit", "F" },
    };
    // The size check is an ASSERT so that the loop below never reads past the end of `expected`.
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ(items[i].id, expected[i].id) << i;
        EXPECT_EQ(items[i].text, expected[i].text) << i;
        EXPECT_EQ(items[i].key, expected[i].key) << i;
        EXPECT_FALSE(items[i].ticked);
    }
    // Cut needs a selection, "Volume back" needs a nonzero gain, and Undo needs a history. Remove
    // the fades is enabled because both fades exist.
    EXPECT_FALSE(find(items, 10)->enabled) << "no selection";
    EXPECT_FALSE(find(items, 14)->enabled) << "gain is 0";
    EXPECT_TRUE(find(items, 15)->enabled);
    EXPECT_FALSE(find(items, 16)->enabled);
}

TEST_F(WaveformMenu, FadeSectionOnAFadeWithItsShapeTicked)
{
    auto& view = singleView();
    // x 756 lies inside the fade-out at x 706..806.
    const auto items = itemsOf(menuAt(view, 756).first);
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[2].text, "Fade out");
    EXPECT_EQ(items[2].id, -1);
    EXPECT_EQ(items[3].text, "Linear");
    EXPECT_TRUE(items[6].ticked) << "Exponential";
    EXPECT_FALSE(items[4].ticked);
    EXPECT_EQ(items[8].text, "No fade out");
}

TEST_F(WaveformMenu, FadeItemsChangeThatFadeAsOneUndoStep)
{
    auto& view = singleView();
    // x 56 lies inside the fade-in at x 6..106. Id 1 is Linear and id 9 is "No fade in"; each
    // choice adds one undo step and leaves the other fade alone.
    menuAt(view, 56).second(1); // Linear
    EXPECT_EQ(session->getEdit().fadeInShape, FadeShape::linear);
    EXPECT_EQ(undoSteps(), 1u);
    menuAt(view, 56).second(9);
    EXPECT_EQ(session->getEdit().fadeIn, 0);
    EXPECT_EQ(session->getEdit().fadeOut, 1000);
    EXPECT_EQ(undoSteps(), 2u);
}

TEST_F(WaveformMenu, EditItemsCallTheSession)
{
    auto& view = singleView();
    SessionProbe::setSelection(*session, { 3000, 5000 });
    // Each choice comes from a menu opened on the tape as it is then, with the pointer right of
    // the selection (x 600, frame 5940).
    const auto chosen = [&](int id) { menuAt(view, 600).second(id); };
    chosen(20);
    EXPECT_NEAR(session->getSelectionGain(), 1.0f, 1e-4);
    chosen(22);
    EXPECT_NEAR(session->getSelectionGain(), 0.0f, 1e-4);
    chosen(13);
    // A peak of 0.5 is about -6.02 dBFS, so reaching -1 dBFS takes about +5.02 dB.
    EXPECT_NEAR(session->getEdit().gain, 5.02f, 0.05f) << "a peak of 0.5 brought to -1 dBFS";
    chosen(14);
    EXPECT_EQ(session->getEdit().gain, 0.0f);
    chosen(15);
    EXPECT_EQ(session->getEdit().fadeIn, 0);
    EXPECT_EQ(session->getEdit().fadeOut, 0);
    chosen(30);
    ASSERT_EQ(session->getDividers().size(), 1u);
    EXPECT_EQ(session->getDividers().front(), 5940);
    chosen(16);
    EXPECT_TRUE(session->canRedo());
    chosen(17);
    EXPECT_FALSE(session->canRedo());
    chosen(11);
    EXPECT_EQ(session->getEdit().trimIn, 3000);
    EXPECT_EQ(session->getEdit().trimOut, 5000);
}

TEST_F(WaveformMenu, ALateChoiceOnAReplacedTapeChangesNothing)
{
    auto& view = singleView();
    // The menu and its callback are kept while show() replaces the tape underneath them.
    auto [menu, chosen] = menuAt(view, 56);
    show(tapeOf({ constantTake(smallRate, 8000, 0.5f) }, smallRate));
    const auto edit = session->getEdit();
    chosen(1);
    EXPECT_EQ(session->getStatus(), "The timeline changed. Open the clip menu again.");
    // A stale choice is reported as a plain status, not as an error, and the edit stays as it was.
    EXPECT_FALSE(session->isStatusError());
    EXPECT_EQ(session->getEdit(), edit);
}

TEST_F(WaveformMenu, NoMenuWhileRecordingOrWithoutATake)
{
    auto& view = singleView();
    SessionProbe::setMode(*session, Mode::recording);
    // The menu is built from a target directly, without a pointer move. Both the recording mode
    // and the missing take give an empty menu.
    EXPECT_EQ(itemsOf(view.buildContextMenu(Target::wave).first).size(), 0u);
    SessionProbe::setMode(*session, Mode::stopped);
    show(TapeState {});
    EXPECT_EQ(itemsOf(view.buildContextMenu(Target::wave).first).size(), 0u);
}

TEST_F(WaveformMenu, LaneMenuSplitsAndDeletesClips)
{
    auto tape = tapeOf({ constantTake(48000.0, 48000, 0.5f) });
    show(tape, View::advanced);
    // 30 s × 48000 / 800 px is 1800 frames per pixel, so the 48000-frame clip spans 26.7 px.
    auto& lane = laneView(0, 0); // 1800 frames per pixel; the clip spans x 0 .. 26.7
    auto items = itemsOf(menuAt(lane, 10, 80).first);
    EXPECT_EQ(items[2].id, 41);
    EXPECT_TRUE(items[2].enabled);
    EXPECT_EQ(items[2].text, "Split clip here");
    EXPECT_EQ(items[2].key, "S at playhead");
    EXPECT_EQ(items[3].id, 40);
    EXPECT_EQ(items[3].text, "Delete clip");
    EXPECT_EQ(items[3].key, "Del / Backspace");
    EXPECT_NE(find(items, 23), nullptr) << "reverse in the advanced view";

    auto [menu, chosen] = menuAt(lane, 10, 80);
    // The split falls at x 10 × 1800 = frame 18000, which becomes the clip's trim out.
    chosen(41);
    EXPECT_EQ(session->getTape().tracks[0].clips.size(), 1u);
    EXPECT_EQ(session->getTape().tracks[0].edit.trimOut, 18000);
}

TEST_F(WaveformMenu, SplitIsDisabledOnTheClipsFirstFrame)
{
    show(tapeOf({ constantTake(48000.0, 48000, 0.5f) }), View::advanced);
    auto& lane = laneView(0, 0);
    // x 0 is frame 0, the clip's first frame, where a split would leave nothing before it.
    const auto items = itemsOf(menuAt(lane, 0, 80).first);
    EXPECT_FALSE(find(items, 41)->enabled);
}

TEST_F(WaveformMenu, ClipPropertiesAppliesToTheSameClipOnly)
{
    auto& view = singleView();
    // The memo records the track, clip, take and tape generation the dialog opened on;
    // applyClipChannels compares them against the session before changing anything.
    ui::WaveformView::ClipMemo memo { 0, 0, session->getTake(), session->getTapeGeneration() };
    view.applyClipChannels(memo, { 1, 1 });
    EXPECT_EQ(session->getClip(0, 0).channels, (ClipChannels { 1, 1 })) << "the right channel feeds both outputs";
    EXPECT_EQ(undoSteps(), 1u);

    // The first apply changed the tape, so the memo no longer matches and this result is refused.
    view.applyClipChannels(memo, { 0, 0 }); // the tape has changed since
    EXPECT_EQ(session->getStatus(), "The clip changed. Open Clip Properties again.");
    EXPECT_FALSE(session->isStatusError());
    EXPECT_EQ(session->getClip(0, 0).channels, (ClipChannels { 1, 1 }));
}

// A tape made at the address of the one a menu or dialog opened on (the same take, as after an
// undo) is another tape: the late result changes nothing.
TEST_F(WaveformMenu, ALateResultLeavesANewTapeAtTheOldAddressAlone)
{
    auto& view = singleView();
    auto [menu, chosen] = menuAt(view, 56);
    ASSERT_NE(find(itemsOf(menu), 9), nullptr) << "the fade-in section";
    ui::WaveformView::ClipMemo memo { 0, 0, session->getTake(), session->getTapeGeneration() };

    // newTapeInPlace keeps the tape at the same address, so both late results must be refused even
    // though the address is unchanged.
    const auto* address = &session->getTape();
    auto newTape = session->getTape();
    newTape.tracks[0].edit.fadeIn = 2000;
    SessionProbe::newTapeInPlace(*session, newTape);
    ASSERT_EQ(&session->getTape(), address);

    chosen(9); // "No fade in"
    EXPECT_EQ(session->getStatus(), "The timeline changed. Open the clip menu again.");
    // The fade-in keeps the 2000 of the new tape, and no undo step is recorded for either refusal.
    EXPECT_EQ(session->getEdit().fadeIn, 2000);
    view.applyClipChannels(memo, { 1, 1 });
    EXPECT_EQ(session->getStatus(), "The clip changed. Open Clip Properties again.");
    EXPECT_EQ(session->getClip(0, 0).channels, ClipChannels {});
    EXPECT_EQ(undoSteps(), 0u);
}

TEST_F(WaveformMenu, NoClipPropertiesForAMonoTake)
{
    // A one-channel take has no channels to route, so id 42 (Clip Properties) is absent.
    show(tapeOf({ makeTake(smallRate, 1, 8000, [](int, int64_t) { return 0.5f; }) }, smallRate));
    auto& view = singleView();
    const auto items = itemsOf(menuAt(view, 406).first);
    EXPECT_EQ(find(items, 42), nullptr);
}
} // namespace
} // namespace wendloft::test
