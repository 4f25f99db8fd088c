// The song names panel: its size and rows for the album, what typing writes into the
// Session, and that it writes nothing once the album it shows is no longer the Session's.
#include "support/MessageLoop.h"
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"
#include "ui/panels/SongNamesPanel.h"

#include <gtest/gtest.h>

namespace wendloft::test
{
namespace
{

// Types a whole text into a box; the box reports the change as a message, which is run.
void type(juce::TextEditor& box, const juce::String& text)
{
    box.setText(text, true);
    bool done = false;
    juce::MessageManager::callAsync([&done] { done = true; });
    runMessagesUntil([&done] { return done; }, 5000);
}

class SongNames : public SessionTest
{
protected:
    SongNames() { startSession(); }

    // A take of `seconds` with album dividers every 30 s.
    void showAlbum(int tracks)
    {
        auto clip = clipOf(constantTake(smallRate, (int64_t) (tracks * 30 * smallRate), 0.5f));
        clip.takeName = "Live set";
        session->showDemoTape(tapeWith({ clip }, smallRate), "Live set", Session::View::simple);
        for (int i = 1; i < tracks; ++i)
            session->addDivider((int64_t) (i * 30 * smallRate));
    }

    SongInfo songWith(const juce::String& title, const juce::String& artist, const juce::String& albumArtist = {})
    {
        SongInfo s;
        s.title = title;
        s.artist = artist;
        s.albumArtist = albumArtist;
        s.trackNumber = 7;
        return s;
    }

    // The text box of the panel that shows this hint while empty (the n-th such box).
    static juce::TextEditor& box(juce::Component& panel, const juce::String& hint, int nth = 0)
    {
        std::vector<juce::TextEditor*> found;
        std::function<void(juce::Component&)> walk = [&](juce::Component& c) {
            if (auto* editor = dynamic_cast<juce::TextEditor*>(&c); editor != nullptr && editor->getTextToShowWhenEmpty() == hint)
                found.push_back(editor);
            for (auto* child : c.getChildren())
                walk(*child);
        };
        walk(panel);
        if ((int) found.size() <= nth)
            throw std::runtime_error("no box with the hint " + hint.toStdString());
        return *found[(size_t) nth];
    }
};

TEST_F(SongNames, SizeFollowsTheTrackCountUpToTenRows)
{
    showAlbum(12);
    EXPECT_EQ(ui::SongNamesPanel(*session).getBounds(), juce::Rectangle<int>(0, 0, 540, 446));
    showAlbum(3);
    EXPECT_EQ(ui::SongNamesPanel(*session).getBounds(), juce::Rectangle<int>(0, 0, 540, 236));
}

TEST_F(SongNames, RowsShowTheSongsAndWriteTrimmedTextsBack)
{
    showAlbum(3);
    session->setAlbumSong(2, songWith("Third", "Band", "Various Artists"));
    ui::SongNamesPanel panel(*session);
    auto& third = box(panel, "Track 3");
    EXPECT_EQ(third.getText(), "Third");
    EXPECT_EQ(box(panel, "Artist", 2).getText(), "Band");
    EXPECT_EQ(box(panel, "Track 1").getText(), "");
    EXPECT_EQ(session->getAlbumSongs()[0].title, "") << "building the panel writes nothing";

    type(third, "  Third, live  ");
    const auto song = session->getAlbumSongs()[2];
    EXPECT_EQ(song.title, "Third, live");
    EXPECT_EQ(song.artist, "Band");
    EXPECT_EQ(song.albumArtist, "Various Artists");
    EXPECT_EQ(song.trackNumber, 7) << "the other fields are kept";
}

TEST_F(SongNames, TheAlbumArtistGoesIntoEverySong)
{
    showAlbum(3);
    session->setAlbumSong(1, songWith("Two", "X", "Old"));
    ui::SongNamesPanel panel(*session);
    auto& artistBox = box(panel, "Its artist (or Various Artists)");
    EXPECT_EQ(artistBox.getText(), "Old");
    type(artistBox, " The Band ");
    for (const auto& s : session->getAlbumSongs())
        EXPECT_EQ(s.albumArtist, "The Band");
}

TEST_F(SongNames, ClearingTheAlbumNameLetsTheTitleBeDerivedAgain)
{
    showAlbum(2);
    ui::SongNamesPanel panel(*session);
    auto& albumBox = box(panel, "The album's name");
    EXPECT_EQ(albumBox.getText(), "Live set");
    type(albumBox, " Tour ");
    EXPECT_EQ(session->getAlbumTitle(), "Tour");
    type(albumBox, "");
    EXPECT_EQ(session->getAlbumTitle(), "Live set");
}

TEST_F(SongNames, ARowNeverWritesIntoASongOfAnotherAlbum)
{
    showAlbum(3);
    ui::SongNamesPanel panel(*session);
    session->removeDivider(0); // the album changes under the open panel: song 1 is now another track
    const auto before = session->getAlbumSongs();
    type(box(panel, "Track 2"), "Meant for the old second track");
    type(box(panel, "Track 3"), "Out of range now");
    const auto after = session->getAlbumSongs();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].title, before[i].title) << i;

    session->undo();
    if (session->getDividers().size() == 2)
    {
        type(box(panel, "Track 2"), "Back again");
        EXPECT_EQ(session->getAlbumSongs()[1].title, "Back again") << "the album it shows is current again";
    }
}
} // namespace
} // namespace wendloft::test
