// The deck's SAVE, LOAD, EJECT, ALBUM and PLAY mode menus for the Session's states: their
// items, ticks and enabled states, and the formats their ids stand for.
#include "ui/MenuProbe.h"
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"
#include "model/PlatformText.h"
#include "ui/deck/DeckMenus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wendloft::test
{
namespace
{
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace menus = ui::deckMenus;


// A text as the platform words it.
std::string wordedMenuText(const char* text)
{
    // Converted to std::string so it can be compared with the lines menuLines returns.
    return platformText(text).toStdString();
}

// Fixture with a fresh session. In menuLines output a leading "- " marks a disabled item, as the
// enabled and disabled forms of the same items below show, and a trailing "[x]" marks a tick.
class DeckMenus : public SessionTest
{
protected:
    DeckMenus() { startSession(); }

    // Each track is a 60-second constant take named "Song"; tracks lets a test fill the tape with
    // up to 16 of them.
    void showTake(Session::View view, int tracks = 1)
    {
        std::vector<Clip> clips;
        for (int i = 0; i < tracks; ++i)
            {
            clips.push_back(clipOf(constantTake(smallRate, (int64_t) (60 * smallRate), 0.5f)));
            clips.back().takeName = "Song";
        }
        session->showDemoTape(tapeWith(clips, smallRate), "Song", view);
    }

    // Writes the remembered save choice straight into the settings, which the save menu reads to
    // place its tick.
    void rememberSave(SaveFormat format, int kbps)
    {
        session->getSettings().setValue("saveFormat", (int) format);
        session->getSettings().setValue("mp3Kbps", kbps);
    }

    // Keeps only the ticked lines, so a test can assert exactly one tick or none.
    std::vector<std::string> ticked(const juce::PopupMenu& menu)
    {
        std::vector<std::string> result;
        for (const auto& line : menuLines(menu))
            if (line.ends_with("[x]"))
                result.push_back(line);
        return result;
    }
};

TEST_F(DeckMenus, SimpleSaveMenuListsTheThirteenFormatsInGroupsWithTheLastOneTicked)
{
    showTake(Session::View::simple);
    // Format and kbps together choose the tick: AAC at 160 ticks item 12.
    rememberSave(SaveFormat::aac, 160);
    EXPECT_THAT(menuLines(menus::saveMenu(*session)),
                ElementsAre("# Save the take, with your edits, as", "1 WAV  -  24-bit", "---", "2 WAV  -  16-bit", "---",
                            "3 WAV  -  32-bit float", "---", "4 MP3  -  320 kbps", "5 MP3  -  256 kbps",
                            "6 MP3  -  192 kbps", "7 MP3  -  128 kbps", "---", "8 OGG  -  320 kbps",
                            "9 OGG  -  192 kbps", "10 OGG  -  128 kbps", "---", "11 AAC  -  192 kbps",
                            "12 AAC  -  160 kbps [x]", "13 AAC  -  128 kbps"));

    rememberSave(SaveFormat::wav16, 192);
    EXPECT_THAT(ticked(menus::saveMenu(*session)), ElementsAre("2 WAV  -  16-bit [x]")) << "WAV ignores the kbps";
}

TEST_F(DeckMenus, AdvancedSaveMenuOffersTheMixTheStemsAndTheTape)
{
    showTake(Session::View::advanced);
    // In the advanced view, the same remembered choice ticks MP3 192 in both the mix submenu (id
    // 6) and the stems submenu (id 106).
    rememberSave(SaveFormat::mp3, 192);
    const auto lines = menuLines(menus::saveMenu(*session));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "# Save");
    EXPECT_EQ(lines[1], "> The mix, as");
    EXPECT_THAT(lines, Contains("  6 MP3  -  192 kbps [x]"));
    EXPECT_THAT(lines, Contains("> The mix and each track on its own (stems), as"));
    EXPECT_THAT(lines, Contains("  103 WAV  -  32-bit float"));
    EXPECT_THAT(lines, Contains("  106 MP3  -  192 kbps [x]"));
    // The tape item, id 300, comes last, after a separator.
    EXPECT_EQ(lines.back(), "300 The whole tape, to open again later (.wendloft)...");
    EXPECT_EQ(lines[lines.size() - 2], "---");

    // Stems ids are the mix ids plus stemsIdOffset, 100 here. 103 minus the first stems id 101 is
    // index 2, the third format, WAV 32-bit float. 114 is index 13, past the thirteen formats, so
    // it yields no choice.
    const auto stems = menus::choiceFor(103, 1 + menus::stemsIdOffset);
    ASSERT_TRUE(stems.has_value());
    EXPECT_EQ(stems->format, SaveFormat::wav32Float);
    EXPECT_FALSE(menus::choiceFor(114, 1 + menus::stemsIdOffset).has_value());
}

TEST_F(DeckMenus, SaveMenuIsEmptyWithoutATakeOrWhileRecording)
{
    // With no take yet, the menu has no items at all.
    EXPECT_THAT(menuLines(menus::saveMenu(*session)), IsEmpty());
    showTake(Session::View::simple);
    SessionProbe::setMode(*session, Session::Mode::recording);
    EXPECT_THAT(menuLines(menus::saveMenu(*session)), IsEmpty());
    SessionProbe::setMode(*session, Session::Mode::recordingPaused);
    EXPECT_THAT(menuLines(menus::saveMenu(*session)), IsEmpty());
}

TEST_F(DeckMenus, SimpleLoadMenuWithNoEarlierTakesShowsNoneYet)
{
    // With an empty list of earlier takes, the submenu holds only a disabled placeholder with id
    // 99.
    EXPECT_THAT(menuLines(menus::loadMenu(*session, {})),
                ElementsAre("1 Open a sound file... | " + wordedMenuText("Ctrl+O"), "> Earlier takes", "  - 99 (none yet)",
                            "2 Show the takes folder", "---", "5 Batch Convert files...", "---",
                            "- 98 Wendloft keeps your last 30 recordings as they were made"));
}

TEST_F(DeckMenus, EarlierTakesShowTheirLengthWhenTheyCanBeRead)
{
    // The takes folder is made beside the test's settings file.
    const auto folder = settingsFile.getParentDirectory().getChildFile("Takes");
    ASSERT_TRUE(folder.createDirectory());
    const auto wav = folder.getChildFile("Take 1.wav");
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(new juce::FileOutputStream(wav), smallRate, 1, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        // 75 seconds of silence, which the menu shows as 01:15.
        juce::AudioBuffer<float> silence(1, (int) (75 * smallRate));
        silence.clear();
        writer->writeFromAudioSampleBuffer(silence, 0, silence.getNumSamples());
    }
    const auto broken = folder.getChildFile("Take 2.wav");
    // A text file with a .wav name cannot be read as audio, so its item shows no length.
    ASSERT_TRUE(broken.replaceWithText("not audio"));

    // Takes get ids from 100 in the order given, so the unreadable file, given first, is 100.
    const auto lines = menuLines(menus::loadMenu(*session, { broken, wav }));
    EXPECT_THAT(lines, Contains("  100 Take 2"));
    EXPECT_THAT(lines, Contains("  101 Take 1    01:15"));
}

TEST_F(DeckMenus, AdvancedLoadMenuNamesTheSelectedTrackAndStopsAddingAtSixteenTracks)
{
    // Sixteen tracks fill the tape, so adding a new track is disabled.
    showTake(Session::View::advanced, 16);
    // Track index 2 is named Track 3 in the menu.
    SessionProbe::select(*session, 2, 0);
    EXPECT_THAT(menuLines(menus::loadMenu(*session, {})),
                ElementsAre("3 Open a tape (.wendloft)...", "---", "1 Load a sound file onto Track 3 (at the playhead)...",
                            "- 4 Add a sound file as a new track...", "> Earlier takes, onto Track 3",
                            "  - 99 (none yet)", "2 Show the takes folder", "---", "5 Batch Convert files...", "---",
                            "- 98 Wendloft keeps your last 30 recordings as they were made"));
}

TEST_F(DeckMenus, EjectMenuNamesTheTrackAndItsTakeAndEnablesWhatCanBeScrapped)
{
    showTake(Session::View::advanced);
    // Track 1 holds the take, so its item is enabled and names it.
    EXPECT_THAT(menuLines(menus::ejectMenu(*session)),
                ElementsAre("# EJECT", "1 Scrap Track 1's take (Song)", "2 Scrap the whole tape - every track", "---",
                            "- 9 " + wordedMenuText("Ctrl+Z brings it back")));

    SessionProbe::select(*session, 1, 0); // an empty track of the three
    // Scrapping an empty track is disabled and names no take, while scrapping the whole tape stays
    // enabled.
    EXPECT_THAT(menuLines(menus::ejectMenu(*session)),
                ElementsAre("# EJECT", "- 1 Scrap Track 2's take", "2 Scrap the whole tape - every track", "---",
                            "- 9 " + wordedMenuText("Ctrl+Z brings it back")));
}

TEST_F(DeckMenus, AlbumMenuOffersSavingOnlyWithTwoTracksOrMore)
{
    // With one track there is nothing to divide or save as an album, so both items are disabled.
    showTake(Session::View::simple);
    auto lines = menuLines(menus::albumMenu(*session));
    EXPECT_EQ(lines.front(), "# Album: 1 track");
    EXPECT_THAT(lines, Contains("- 5 Remove every divider"));
    EXPECT_THAT(lines, Contains("- > Save as an album, one file per song, as"));
    EXPECT_THAT(lines, Contains("  100 WAV  -  24-bit"));
    EXPECT_THAT(lines, Contains("  112 AAC  -  128 kbps"));
    EXPECT_EQ(lines.back(), "- 9 Dividers can also be dragged; right-click one to remove it");

    // A divider at 30 s splits the 60-second take into two tracks, which enables both items.
    session->addDivider((int64_t) (30 * smallRate));
    lines = menuLines(menus::albumMenu(*session));
    EXPECT_EQ(lines.front(), "# Album: 2 tracks");
    EXPECT_THAT(lines, Contains("5 Remove every divider"));
    EXPECT_THAT(lines, Contains("> Save as an album, one file per song, as"));
    // No save choice has been remembered, and no album format is ticked.
    EXPECT_THAT(ticked(menus::albumMenu(*session)), IsEmpty());
    // Album ids start at firstAlbumFormatId, 100 here, so 103 is index 3, the fourth format, MP3
    // at 320 kbps.
    EXPECT_EQ(menus::choiceFor(103, menus::firstAlbumFormatId)->format, SaveFormat::mp3);
}

TEST_F(DeckMenus, PlayModeMenuTicksTheCurrentMode)
{
    // No take is needed: the menu depends only on the play mode.
    session->setPlayMode(Session::PlayMode::loop);
    EXPECT_THAT(menuLines(menus::playModeMenu(*session)),
                ElementsAre("# PLAY mode", "1 Normal play", "2 Loop highlighted section", "3 Loop selected clip [x]",
                            "4 Always play from cursor point"));
}

TEST(DeckSaveName, AnotherExtensionIsReplacedAndAMissingOneAdded)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory);
    // Only the last extension counts: "a.b.m4a" with ".m4a" is left as it is.
    EXPECT_EQ(menus::withSaveExtension(folder.getChildFile("song.wav"), ".mp3"), folder.getChildFile("song.mp3"));
    EXPECT_EQ(menus::withSaveExtension(folder.getChildFile("song"), ".mp3"), folder.getChildFile("song.mp3"));
    EXPECT_EQ(menus::withSaveExtension(folder.getChildFile("song.mp3"), ".mp3"), folder.getChildFile("song.mp3"));
    EXPECT_EQ(menus::withSaveExtension(folder.getChildFile("a.b.m4a"), ".m4a"), folder.getChildFile("a.b.m4a"));
}
} // namespace
} // namespace wendloft::test
