#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace wendloft
{
// A song: what a player reported, or what the user typed.
struct SongInfo
{
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::String albumArtist; // empty when the player has none
    int trackNumber = 0;      // 0 = none
    juce::MemoryBlock artwork; // the cover as PNG bytes; empty = none
    juce::String app;          // the player it came from ("com.apple.Music", "com.spotify.client"); empty when typed

    SongInfo() = default;
    SongInfo(const SongInfo&) = default;
    SongInfo(SongInfo&&) noexcept = default;
    // Copies through the copy constructor: JUCE's own block assignment hands memcpy null
    // pointers when the cover is empty, which is undefined.
    SongInfo& operator=(const SongInfo& other);
    SongInfo& operator=(SongInfo&&) noexcept = default;
    ~SongInfo() = default;

    // The same song: equal title and artist, whatever the album, number, cover or player.
    bool sameSong(const SongInfo& other) const;
    // "artist - title", or the title alone when there is no artist.
    juce::String describe() const;
};

// Watches the Music app and Spotify for the song they play, four times a second, on a
// low-priority thread of its own; the Session polls the last reading.
class NowPlaying : public juce::Thread
{
public:
    NowPlaying();
    ~NowPlaying() override;

    void startWatching();
    // Ends the watching, waiting up to 10 s for a reading in progress; one that takes longer
    // is left to end by itself, never stopped by force.
    void stopWatching();

    // The last song read; stays readable after a stop.
    SongInfo current() const;
    // The last song read together with whether it was playing at that reading.
    SongInfo current(bool& songIsPlaying) const;

    // Asks only this player from now on ("com.apple.Music" or "com.spotify.client", or an
    // identifier the system gives that player); empty asks the Music app, then Spotify.
    void preferApp(const juce::String& bundleId);

    // One reading of the players (see preferApp for `preferred`). The first playing song wins;
    // otherwise the first song with a title, else an empty song, with `playing` false.
    static SongInfo readOnce(const juce::String& preferred, bool& playing);

    void run() override;

    // Whether the last reading's song was playing; set together with that song.
    std::atomic<bool> playing { false };

private:
    juce::CriticalSection lock;
    SongInfo song;
    juce::String preferredApp;
    juce::String songArtUrl; // where the current song's artwork was read from
};
} // namespace wendloft
