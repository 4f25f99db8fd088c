#include "capture/NowPlaying.h"

#include "platform/LocalFileUrl.h"
#include "platform/MprisReader.h"
#include "platform/ThreadEnding.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <tuple>

namespace wendloft
{
namespace
{
// The two players songs are read from, in the order they are asked. Each is reached over
// MPRIS by its bus name; the other identifiers are what the system's sound server may call
// the player, so that recording one of them finds its song.
struct MprisPlayer
{
    const char* app;
    const char* busName;
    std::array<const char*, 2> otherIds;
    bool hasArtwork;
};

constexpr std::array<MprisPlayer, 2> players { {
    { "com.apple.Music", "org.mpris.MediaPlayer2.GnomeMusic", { "org.gnome.Music", "gnome-music" }, true },
    { "com.spotify.client", "org.mpris.MediaPlayer2.spotify", { "spotify", "Spotify" }, false },
} };

constexpr int answerTimeoutMs = 2000;
constexpr int readerStopWaitMs = 10000;
constexpr std::size_t maxArtworkBytes = 16777216;
constexpr int maxArtworkSide = 10000;
constexpr std::int64_t maxArtworkPixels = 25000000;

// Serialises every query of the players; guards the one connection they are asked through.
juce::CriticalSection scriptLock;

// Never destroyed: a reader thread left to end by itself may still use it while the program ends.
platform::MprisReader& playerBus()
{
    static auto* reader = new platform::MprisReader;
    return *reader;
}

bool isPreferred(const MprisPlayer& player, const juce::String& preferred)
{
    if (preferred.isEmpty() || preferred == player.app)
        return true;
    for (const char* id : player.otherIds)
        if (preferred == id)
            return true;
    return false;
}

struct PlayerReading
{
    SongInfo song;
    juce::String artUrl;
    bool playing = false;
};

// `stop` ends a wait for the bus's handshake early. The reader passes its own exit flag: a reader
// left to end by itself may still be asking while the program ends, when JUCE's record of which
// thread is running is already gone.
PlayerReading askPlayer(const MprisPlayer& player, const platform::MprisReader::StopCheck& stop)
{
    const juce::ScopedLock guard(scriptLock);
    auto& bus = playerBus();
    if (! bus.isRunning(player.busName, answerTimeoutMs, stop))
        return {};
    const auto track = bus.readTrack(player.busName, answerTimeoutMs, stop);
    if (! track.has_value())
        return {};
    PlayerReading reading;
    reading.song.title = track->title;
    reading.song.artist = track->artist;
    reading.song.album = track->album;
    reading.song.albumArtist = track->albumArtist;
    reading.song.trackNumber = track->trackNumber;
    reading.song.app = player.app;
    reading.artUrl = track->artUrl;
    reading.playing = track->playing;
    return reading;
}

PlayerReading readPlayers(const juce::String& preferred, const platform::MprisReader::StopCheck& stop)
{
    PlayerReading fallback;
    for (const auto& player : players)
    {
        if (! isPreferred(player, preferred))
            continue;
        if (stop && stop())
            break;
        PlayerReading reading = askPlayer(player, stop);
        if (reading.playing)
            return reading;
        if (fallback.song.title.isEmpty())
            fallback = std::move(reading);
    }
    fallback.playing = false;
    return fallback;
}

std::uint32_t bigEndian(const std::uint8_t* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Width and height from a PNG's header.
std::optional<std::pair<std::int64_t, std::int64_t>> pngSize(const std::uint8_t* data, std::size_t size)
{
    static constexpr std::uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (size < 24 || std::memcmp(data, signature, sizeof(signature)) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return std::nullopt;
    return std::pair<std::int64_t, std::int64_t> { bigEndian(data + 16, 4), bigEndian(data + 20, 4) };
}

// Width and height from a JPEG's first frame header.
std::optional<std::pair<std::int64_t, std::int64_t>> jpegSize(const std::uint8_t* data, std::size_t size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= size)
    {
        if (data[at] != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF)
        {
            ++at; // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
        {
            at += 2; // markers without a length
            continue;
        }
        const std::size_t length = bigEndian(data + at + 2, 2);
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader)
        {
            if (length < 7 || at + 9 > size)
                return std::nullopt;
            return std::pair<std::int64_t, std::int64_t> { bigEndian(data + at + 7, 2), bigEndian(data + at + 5, 2) };
        }
        if (marker == 0xD9 || marker == 0xDA || length < 2)
            return std::nullopt; // image data or the end before any frame header
        at += 2 + length;
    }
    return std::nullopt;
}

// A picture is decoded only when its header promises a cover-sized image, so that a small
// file cannot unpack into an image of gigabytes.
bool hasDecodableSize(const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const std::uint8_t*>(bytes.getData());
    auto dimensions = pngSize(data, bytes.getSize());
    if (! dimensions.has_value())
        dimensions = jpegSize(data, bytes.getSize());
    if (! dimensions.has_value())
        return false;
    const auto [width, height] = *dimensions;
    return width >= 1 && height >= 1 && width <= maxArtworkSide && height <= maxArtworkSide
           && width * height <= maxArtworkPixels;
}

juce::MemoryBlock pngOf(const juce::MemoryBlock& picture)
{
    if (! hasDecodableSize(picture))
        return {};
    const juce::Image image = juce::ImageFileFormat::loadFrom(picture.getData(), picture.getSize());
    if (! image.isValid())
        return {};
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream(image, png))
        return {};
    return png.getMemoryBlock();
}

juce::MemoryBlock artworkFor(const PlayerReading& reading)
{
    const MprisPlayer* from = nullptr;
    for (const auto& player : players)
        if (reading.song.app == player.app)
            from = &player;
    if (from == nullptr || ! from->hasArtwork || reading.song.title.isEmpty() || reading.artUrl.isEmpty())
        return {};
    const auto picture = platform::readFileAtLocalUrl(reading.artUrl, maxArtworkBytes);
    return picture.has_value() ? pngOf(*picture) : juce::MemoryBlock();
}
} // namespace

SongInfo& SongInfo::operator=(const SongInfo& other)
{
    if (this != &other)
        *this = SongInfo(other); // the block's copy constructor copies only a cover with bytes
    return *this;
}

bool SongInfo::sameSong(const SongInfo& other) const
{
    return title == other.title && artist == other.artist;
}

juce::String SongInfo::describe() const
{
    return artist.isNotEmpty() ? artist + " - " + title : title;
}

NowPlaying::NowPlaying() : juce::Thread("Wendloft now playing") {}

NowPlaying::~NowPlaying()
{
    platform::endThread(*this, -1);
}

void NowPlaying::startWatching()
{
    if (! isThreadRunning())
        startThread(juce::Thread::Priority::low);
}

void NowPlaying::stopWatching()
{
    platform::endThread(*this, readerStopWaitMs);
}

SongInfo NowPlaying::current() const
{
    const juce::ScopedLock guard(lock);
    return song;
}

SongInfo NowPlaying::current(bool& songIsPlaying) const
{
    const juce::ScopedLock guard(lock);
    songIsPlaying = playing.load();
    return song;
}

void NowPlaying::preferApp(const juce::String& bundleId)
{
    const juce::ScopedLock guard(lock);
    preferredApp = bundleId;
}

SongInfo NowPlaying::readOnce(const juce::String& preferred, bool& isPlaying)
{
    PlayerReading reading = readPlayers(preferred, {});
    isPlaying = reading.playing;
    return std::move(reading.song);
}

void NowPlaying::run()
{
    const platform::MprisReader::StopCheck exitAsked = [this] { return threadShouldExit(); };
    while (! threadShouldExit())
    {
        const auto [preferred, last, lastArtUrl] = [this] {
            const juce::ScopedLock guard(lock);
            return std::tuple(preferredApp, song, songArtUrl);
        }();
        PlayerReading reading = readPlayers(preferred, exitAsked);
        const bool sameArtwork = reading.song.title == last.title && reading.song.artist == last.artist
                                 && reading.song.app == last.app && reading.artUrl == lastArtUrl;
        if (sameArtwork)
            reading.song.artwork = juce::MemoryBlock(last.artwork);
        else if (! threadShouldExit())
            reading.song.artwork = artworkFor(reading);
        {
            // The song and its playing flag change together.
            const juce::ScopedLock guard(lock);
            song = std::move(reading.song);
            songArtUrl = reading.artUrl;
            playing = reading.playing;
        }
        wait(250);
    }
}
} // namespace wendloft
