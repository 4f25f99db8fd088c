// Album dividers and songs: a take divided into album tracks at its silent gaps or by hand,
// each album track with its song, and the album title.
#include "session/Session.h"

#include "io/SaveTargets.h"

#include <algorithm>
#include <cmath>

namespace wendloft
{
namespace
{
// Smallest spacing kept between two dividers, in seconds; albumRoomFrames turns it into frames at
// the edit track's rate.
constexpr double dividerRoomSeconds = 0.5;
} // namespace

// Pads or cuts the stored songs to exactly one per album track, dividers plus one: with 3 dividers
// and 2 stored songs the result has 4 entries, the last two default SongInfo values.
std::vector<SongInfo> Session::getAlbumSongs() const
{
    auto songs = albumSongs;
    songs.resize(dividers.size() + 1);
    return songs;
}

// Reads the stored list without padding, so a track whose song was never stored gives an empty
// name, as does an index out of range.
juce::String Session::getAlbumSongName(int i) const
{
    if (i < 0 || i >= (int) albumSongs.size())
        return {};
    return albumSongs[(size_t) i].describe();
}

// A title set by hand wins. Otherwise songs without an album name are skipped, one shared name is
// used, and two different names or none at all fall back to the take name.
juce::String Session::getAlbumTitle() const
{
    if (albumTitle.isNotEmpty())
        return albumTitle;
    juce::String album;
    for (const auto& song : getAlbumSongs())
    {
        if (song.album.isEmpty())
            continue;
        if (album.isNotEmpty() && album != song.album)
            return getTakeName();
        album = song.album;
    }
    return album.isNotEmpty() ? album : getTakeName();
}

// Timeline range of the edit track's kept part, from the floor of trimIn to the ceil of trimOut,
// plus the track's reverb tail. The tail uses the tape rate in Advanced or without a take, else
// the take's own rate. The end is never before the start, and with no tracks the range is empty.
juce::Range<int64_t> Session::albumSpan() const
{
    if (tape->tracks.empty())
        return {};
    const int track = view == View::advanced ? clampedTrack(selectedTrack) : 0;
    const auto& edit = getEdit();
    const auto first = (int64_t) std::floor(toTimeline(track, (double) edit.trimIn, -1));
    const auto last = (int64_t) std::ceil(toTimeline(track, (double) edit.trimOut, -1));
    const auto& t = tape->tracks[(size_t) track];
    const double rate = view == View::advanced || t.take == nullptr ? tape->rate : t.take->sampleRate;
    return { first, std::max(first, last + t.mix.reverb.tailFrames(rate)) };
}

// Divides the span only at dividers strictly inside it and after the last boundary used, so
// repeats and outside dividers are skipped. With span [0, 1000) and dividers {-5, 300, 300, 1200}
// the result is [0, 300) and [300, 1000).
std::vector<juce::Range<int64_t>> Session::getAlbumTracks() const
{
    if (! hasTake())
        return {};
    const auto span = albumSpan();
    std::vector<juce::Range<int64_t>> tracks;
    int64_t b = span.getStart();
    for (const auto d : dividers)
    {
        if (b < d && d < span.getEnd())
        {
            tracks.emplace_back(b, d);
            b = d;
        }
    }
    tracks.emplace_back(b, std::max(span.getEnd(), b));
    return tracks;
}

// Gives each range from getAlbumTracks the index of its song in getAlbumSongs, with the same skip
// test, so both lists match in length. Song i follows divider i-1, so the first track's song is
// the count of dividers at or before the span start: span [100, 1000) with dividers {50, 400,
// 1500} gives {1, 2}.
std::vector<int> Session::getAlbumTrackSongs() const
{
    if (! hasTake())
        return {};
    const auto span = albumSpan();
    std::vector<int> songs { (int) std::count_if(dividers.begin(), dividers.end(),
                                                 [&](int64_t d) { return d <= span.getStart(); }) };
    int64_t b = span.getStart();
    for (size_t i = 0; i < dividers.size(); ++i)
    {
        const auto d = dividers[i];
        if (b < d && d < span.getEnd())
        {
            songs.push_back((int) i + 1);
            b = d;
        }
    }
    return songs;
}

// Each gap, in the track's edit frames, becomes a rounded timeline frame, in the order given.
// Stored songs are dropped because they no longer match the new tracks.
void Session::applyGaps(const std::vector<int64_t>& gaps, int track)
{
    dividers.clear();
    albumSongs.clear();
    for (const auto gap : gaps)
        dividers.push_back(std::llround(toTimeline(track, (double) gap, -1)));
    sendChangeMessage();
}

// Returns the number of album tracks, dividers plus one, or 0 when the take cannot be edited.
int Session::detectDividers(float thresholdDb, double minGapSeconds, double minSongSeconds)
{
    if (! canEdit())
        return 0;
    const auto gaps = findGaps(*getTake(), getEdit(), { thresholdDb, minGapSeconds, minSongSeconds });
    applyGaps(gaps, view == View::advanced ? clampedTrack(selectedTrack) : 0);

    if (dividers.empty())
        setStatus("No gaps of " + juce::String(minGapSeconds, 1) + " s or more below "
                      + juce::String((int) std::lround(thresholdDb))
                      + " dB: one track. Try a shorter gap, or add dividers at the playhead.",
                  false);
    else
        setStatus(juce::String((int) dividers.size() + 1)
                      + " tracks found. Drag a divider to move it, right-click one to remove it; ALBUM > Save as an "
                        "album writes them as files.",
                  false);
    return (int) dividers.size() + 1;
}

// Truncated to whole frames: at 44100 Hz, 0.5 s gives 22050. The rate is chosen as in albumSpan.
int64_t Session::albumRoomFrames() const
{
    const auto take = tape->tracks.empty() ? nullptr : tape->tracks[(size_t) (view == View::advanced ? clampedTrack(selectedTrack) : 0)].take;
    const double rate = view == View::advanced || take == nullptr ? tape->rate : take->sampleRate;
    return (int64_t) std::trunc(dividerRoomSeconds * rate);
}

// A frame on or outside the trimmed ends is refused with a message; one nearer than
// albumRoomFrames to an existing divider is dropped silently.
void Session::addDivider(int64_t timelineFrame)
{
    if (! canEdit())
        return;
    const int track = view == View::advanced ? clampedTrack(selectedTrack) : 0;
    const auto first = (int64_t) std::floor(toTimeline(track, (double) getEdit().trimIn, -1));
    const auto last = (int64_t) std::ceil(toTimeline(track, (double) getEdit().trimOut, -1));
    if (timelineFrame <= first || timelineFrame >= last)
    {
        setStatus("A divider goes inside the take.", false);
        return;
    }
    const auto room = albumRoomFrames();
    if (std::any_of(dividers.begin(), dividers.end(), [&](int64_t d) { return std::abs(d - timelineFrame) < room; }))
        return;

    // Padding makes the insert position valid. The split track keeps its song for its first half:
    // dividers {100, 500}, songs A, B, C and a new divider at 300 give before = 1 and songs A, B,
    // blank, C.
    albumSongs.resize(dividers.size() + 1);
    const auto before = std::count_if(dividers.begin(), dividers.end(), [&](int64_t d) { return d < timelineFrame; });
    albumSongs.insert(albumSongs.begin() + before + 1, SongInfo {});
    dividers.push_back(timelineFrame);
    std::sort(dividers.begin(), dividers.end());
    sendChangeMessage();
    setStatus(juce::String((int) dividers.size() + 1) + " tracks.", false);
}

// Keeps the divider after its lower neighbour (or the trimmed start) and, where there is room,
// before the upper one (or the trimmed end). With neighbours 100 and 200, a request of 50 gives
// 101, 250 gives 199 and 150 stays 150.
void Session::moveDivider(int index, int64_t timelineFrame)
{
    if (index < 0 || index >= (int) dividers.size())
        return;
    const int track = view == View::advanced ? clampedTrack(selectedTrack) : 0;
    const int64_t lower = index > 0 ? dividers[(size_t) index - 1]
                                    : (int64_t) std::floor(toTimeline(track, (double) getEdit().trimIn, -1));
    const int64_t upper = index + 1 < (int) dividers.size()
                              ? dividers[(size_t) index + 1]
                              : (int64_t) std::ceil(toTimeline(track, (double) getEdit().trimOut, -1));
    dividers[(size_t) index] = timelineFrame <= lower ? lower + 1
                                                      : std::min(timelineFrame, std::max(upper - 1, lower + 1));
    sendChangeMessage();
}

// The two tracks around the divider join; the earlier keeps its song and the later one's song is
// dropped. Songs A, B, C with dividers {100, 500} become A, C with {500} when index 0 goes.
void Session::removeDivider(int index)
{
    if (index < 0 || index >= (int) dividers.size())
        return;
    albumSongs.resize(dividers.size() + 1);
    albumSongs.erase(albumSongs.begin() + index + 1);
    dividers.erase(dividers.begin() + index);
    sendChangeMessage();
}

void Session::clearDividers()
{
    if (dividers.empty())
        return;
    albumSongs.resize(1);
    dividers.clear();
    sendChangeMessage();
}

// Pads first, so any current track index is accepted; other indexes are ignored.
void Session::setAlbumSong(int index, const SongInfo& song)
{
    albumSongs.resize(dividers.size() + 1);
    if (index < 0 || index >= (int) albumSongs.size())
        return;
    albumSongs[(size_t) index] = song;
    // In Simple with a single album track, a titled song also renames the take in a published copy
    // of the tape, with the old name as safeFileName's fallback.
    if (view == View::simple && albumSongs.size() == 1 && song.title.isNotEmpty() && ! tape->tracks.empty())
    {
        auto copy = std::make_shared<TapeState>(*tape);
        copy->tracks.front().takeName = safeFileName(song.describe(), copy->tracks.front().takeName);
        tape = std::move(copy);
        publish();
    }
    sendChangeMessage();
}

void Session::applySongMarks(const std::vector<SongMark>& marks)
{
    // Stores a copy of the marks, then builds the album from them on the edit track using the
    // current take's length.
    songMarks = std::vector<SongMark>(marks);
    const int track = view == View::advanced ? clampedTrack(selectedTrack) : 0;
    const auto take = getTake();
    songsFromMarks(track, lengthOf(take));
}

} // namespace wendloft
