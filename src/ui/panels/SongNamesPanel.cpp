/*
 * Lets the user name the album, its artist and each track's title and artist, writing every edit
 * straight into the Session. The constructor copies the take, the dividers and the track-to-song
 * list into the shown* fields and builds one Row per entry of that list. Every write first checks,
 * through albumStillShown, that the Session still holds that same album. Rows sit in a content
 * component scrolled by the viewport, which is at most ten rows tall.
 */
#include "ui/panels/SongNamesPanel.h"

#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"
#include "ui/panels/CallOut.h"

namespace wendloft::ui
{
namespace
{
// Together with visibleRows this sets the panel height as rowHeight × min(rows, 10) + 146. For
// example, 3 tracks give 236, and 14 give 446 with the rest scrolled.
constexpr int rowHeight = 30;
constexpr int visibleRows = 10;
} // namespace

SongNamesPanel::Row::Row(int rowIndex, int songIndex) : index(rowIndex), song(songIndex)
{
    addAndMakeVisible(title);
    addAndMakeVisible(artist);
    styleBox(title, "Track " + juce::String(rowIndex + 1));
    styleBox(artist, "Artist");
}

void SongNamesPanel::Row::paint(juce::Graphics& g)
{
    g.setColour(skin().wave);
    g.setFont(fonts::mono(13.0f));
    // Row numbers are 1-based and padded to two digits: row index 2 shows "03".
    g.drawText(juce::String(index + 1).paddedLeft('0', 2), juce::Rectangle<int>(4, 0, 32, rowHeight),
               juce::Justification::centredLeft, false);
}

void SongNamesPanel::Row::resized()
{
    title.setBounds(40, 3, 270, 24);
    artist.setBounds(318, 3, getWidth() - 322, 24);
}

SongNamesPanel::SongNamesPanel(Session& s)
    : session(s), shownTake(s.getTake()), shownDividers(s.getDividers()), shownTrackSongs(s.getAlbumTrackSongs())
{
    styleBox(albumBox, "The album's name");
    styleBox(artistBox, "Its artist (or Various Artists)");
    albumBox.setText(session.getAlbumTitle(), false);

    const auto songs = session.getAlbumSongs();
    juce::String albumArtist;
    // The album artist shown is the last non-empty one among the songs. artistChanged writes one
    // value into every song, so after an edit they all agree.
    for (const auto& song : songs)
        if (song.albumArtist.isNotEmpty())
            albumArtist = song.albumArtist;
    artistBox.setText(albumArtist, false);

    for (size_t i = 0; i < shownTrackSongs.size(); ++i)
    {
        const int song = shownTrackSongs[i];
        auto row = std::make_unique<Row>((int) i, song);
        // A song index outside the current song list leaves the row's boxes empty, showing only
        // their hints.
        if (song >= 0 && song < (int) songs.size())
        {
            row->title.setText(songs[(size_t) song].title, false);
            row->artist.setText(songs[(size_t) song].artist, false);
        }
        // The lambdas capture the row index, so any keystroke makes changed reread both boxes of
        // that row.
        row->title.onTextChange = [this, i] { changed((int) i); };
        row->artist.onTextChange = [this, i] { changed((int) i); };
        content.addAndMakeVisible(*row);
        rows.push_back(std::move(row));
    }
    albumBox.onTextChange = [this] { albumChanged(); };
    artistBox.onTextChange = [this] { artistChanged(); };

    // false: the viewport does not own content, which is a member of the panel.
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(albumBox);
    addAndMakeVisible(artistBox);
    addAndMakeVisible(viewport);
    setSize(540, std::min(trackCount(), visibleRows) * rowHeight + 146);
}

SongNamesPanel::~SongNamesPanel()
{
    // Rows are removed last first while content, the component holding them, still exists.
    while (! rows.empty())
        rows.pop_back();
}

void SongNamesPanel::show(Session& session, juce::Component& anchor)
{
    launchCallOut(std::make_unique<SongNamesPanel>(session), anchor);
}

void SongNamesPanel::styleBox(juce::TextEditor& box, const juce::String& hint)
{
    const auto& colours = skin();
    box.setFont(fonts::label(13.0f, false));
    box.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff0e0d0c));
    box.setColour(juce::TextEditor::textColourId, colours.cream);
    box.setColour(juce::TextEditor::outlineColourId, colours.wave.withAlpha(0.35f));
    box.setColour(juce::TextEditor::focusedOutlineColourId, colours.wave);
    box.setTextToShowWhenEmpty(hint, colours.cream.withAlpha(0.3f));
    box.setSelectAllWhenFocused(true);
}

bool SongNamesPanel::albumStillShown() const
{
    // The take is compared as the same shared object, not by value. Any change to the dividers or
    // to the track-to-song list also stops all writing.
    return session.getTake() == shownTake && session.getDividers() == shownDividers
           && session.getAlbumTrackSongs() == shownTrackSongs;
}

void SongNamesPanel::changed(int row)
{
    if (row < 0 || row >= trackCount() || ! albumStillShown())
        return;
    const auto& r = *rows[(size_t) row];
    const auto songs = session.getAlbumSongs();
    // The row's song index is checked again against the songs the Session holds now.
    if (r.song < 0 || r.song >= (int) songs.size())
        return;
    auto song = songs[(size_t) r.song];
    song.title = r.title.getText().trim();
    song.artist = r.artist.getText().trim();
    session.setAlbumSong(r.song, song);
}

void SongNamesPanel::albumChanged()
{
    if (albumStillShown())
        session.albumTitle = albumBox.getText().trim();
}

void SongNamesPanel::artistChanged()
{
    if (! albumStillShown())
        return;
    const auto songs = session.getAlbumSongs();
    for (size_t i = 0; i < songs.size(); ++i)
    {
        auto song = songs[i];
        // The album artist is written into every song, one setAlbumSong call each; emptying the
        // box clears it in all of them.
        song.albumArtist = artistBox.getText().trim();
        session.setAlbumSong((int) i, song);
    }
}

void SongNamesPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    albumBox.setBounds(16, 40, 300, 26);
    artistBox.setBounds(324, 40, w - 340, 26);
    // The 146 pixels left out of the viewport match the constructor's height formula, so the
    // viewport shows exactly min(rows, 10) rows.
    viewport.setBounds(16, 108, w - 24, h - 146);
    // Content width is the viewport's width less its scrollbar, and its height holds every row.
    content.setSize(viewport.getMaximumVisibleWidth(), trackCount() * rowHeight);
    for (int i = 0; i < trackCount(); ++i)
        rows[(size_t) i]->setBounds(0, i * rowHeight, content.getWidth(), rowHeight);
}

void SongNamesPanel::paint(juce::Graphics& g)
{
    const auto& colours = skin();
    const float w = (float) getWidth(), h = (float) getHeight();
    drawPanelFace(g, getLocalBounds().toFloat());

    const int n = trackCount();
    g.setColour(colours.wave);
    g.setFont(fonts::label(14.0f, true));
    // One track reads "1 track"; any other count, zero included, reads "tracks".
    g.drawText("THE SONGS  -  " + juce::String(n) + (n == 1 ? " track" : " tracks"),
               juce::Rectangle<float>(16.0f, 12.0f, w - 32.0f, 20.0f), juce::Justification::centredLeft, false);

    g.setColour(colours.bandText.withAlpha(0.8f));
    g.setFont(fonts::label(9.5f, true));
    g.drawText("TITLE", juce::Rectangle<float>(56.0f, 88.0f, 200.0f, 14.0f), juce::Justification::centredLeft, false);
    g.drawText("ARTIST", juce::Rectangle<float>(334.0f, 88.0f, 200.0f, 14.0f), juce::Justification::centredLeft, false);

    g.setColour(colours.bandText.withAlpha(0.45f));
    g.setFont(fonts::label(9.0f, false));
    g.drawText("The names go into the file names (\"03 - Title\") and the tags, with the cover, when the album is saved.",
               juce::Rectangle<float>(16.0f, h - 26.0f, w - 32.0f, 14.0f), juce::Justification::centredLeft, false);
}
} // namespace wendloft::ui
