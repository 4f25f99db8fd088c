#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

namespace wendloft::platform
{
// What a media player publishes about its current track over MPRIS.
struct MprisTrack
{
    juce::String title;
    juce::String artist;      // the artists, joined with ", "
    juce::String album;
    juce::String albumArtist; // the album artists, joined with ", "
    int trackNumber = 0;      // 0 = none
    juce::String artUrl;      // as the player gave it; may be empty
    bool playing = false;     // PlaybackStatus is "Playing" (else "Paused")
};

// Reads media players (org.mpris.MediaPlayer2.*) on the session bus. One connection, made on
// first use and made again after the bus went away or its address changed; making it waits at
// most a couple of seconds for the bus's handshake, and a bus that kept silent through one is
// left alone for a while (sdbus::openBus). Use from one thread at a time, never the message
// thread.
//
// `stop`, when given, is asked while a handshake is waited for: once it says true, the wait
// ends and the call answers as if no player were there.
class MprisReader
{
public:
    using StopCheck = std::function<bool()>;

    MprisReader();
    ~MprisReader();
    MprisReader(const MprisReader&) = delete;
    MprisReader& operator=(const MprisReader&) = delete;

    // Whether a player owns the bus name now. Never starts a player.
    bool isRunning(const juce::String& busName, int timeoutMs, const StopCheck& stop = {});

    // The player's current track, read with one call that answers within timeoutMs.
    // Nothing when the player is not there, does not answer in time, is stopped, or has no
    // track with a title.
    std::optional<MprisTrack> readTrack(const juce::String& busName, int timeoutMs, const StopCheck& stop = {});

private:
    struct Connection;
    bool connect(const StopCheck& stop);
    void noteResult(int result);

    std::unique_ptr<Connection> connection;
};
} // namespace wendloft::platform
