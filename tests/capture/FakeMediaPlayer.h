#pragma once

// A media player on the test bus that publishes its track over MPRIS, as the Music app and
// Spotify do on a desktop.

#include "FakeBusService.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wendloft::test
{
struct FakeTrack
{
    std::string status = "Playing"; // PlaybackStatus
    std::string title;
    std::vector<std::string> artists;
    std::string album;
    std::vector<std::string> albumArtists; // left out when empty
    int trackNumber = 0;                    // left out when 0
    std::string artUrl;                     // left out when empty
};

class FakeMediaPlayer
{
public:
    // busName: the player's full MPRIS name, e.g. "org.mpris.MediaPlayer2.spotify".
    FakeMediaPlayer(const std::string& busAddress, const std::string& busName, FakeTrack track);

    bool isServing() const { return service != nullptr && service->isServing(); }
    void play(FakeTrack track);
    void stopAnswering(); // calls go unanswered from now on

private:
    int answer(sd_bus_message* call);

    std::mutex lock;
    FakeTrack current;
    bool answering = true;
    std::unique_ptr<FakeBusService> service;
};

constexpr const char* musicBusName = "org.mpris.MediaPlayer2.GnomeMusic";
constexpr const char* spotifyBusName = "org.mpris.MediaPlayer2.spotify";
} // namespace wendloft::test
