/*
 * Answers org.freedesktop.DBus.Properties.GetAll on the MPRIS path with a dictionary built from a
 * copy of the current track: PlaybackStatus, Volume, Metadata and CanPlay. play and stopAnswering
 * change the track and the answering flag under lock from the test's thread, while answer reads
 * them on the service thread. Each append step runs only while every earlier one succeeded, so the
 * first negative sd-bus result stops the building and is the value the helpers return.
 */
#include "FakeMediaPlayer.h"

#include <cstring>

namespace wendloft::test
{
namespace
{
int appendStringEntry(sd_bus_message* reply, const char* key, const std::string& value)
{
    return sd_bus_message_append(reply, "{sv}", key, "s", value.c_str());
}

int appendListEntry(sd_bus_message* reply, const char* key, const std::vector<std::string>& values)
{
    // sd_bus_message_append_strv takes a null-terminated char* array; its pointers borrow from
    // values, which lives through the call.
    std::vector<char*> strv;
    for (const auto& value : values)
        strv.push_back(const_cast<char*>(value.c_str()));
    strv.push_back(nullptr);
    // The entry {key: variant(as)} is built container by container because the list's length is
    // only known at run time.
    int r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(reply, "s", key);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "as");
    if (r >= 0) r = sd_bus_message_append_strv(reply, strv.data());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

int appendMetadata(sd_bus_message* reply, const FakeTrack& track)
{
    int r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "Metadata");
    // Metadata is a variant holding an a{sv}, so three containers are opened here and the three
    // closes at the end match them in reverse order.
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "a{sv}");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{sv}");
    // The trackid and length entries are always sent with these fixed values; the others are left
    // out when empty or zero.
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", "/org/wendloft/track/1");
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x", static_cast<int64_t>(180000000));
    if (r >= 0 && ! track.title.empty()) r = appendStringEntry(reply, "xesam:title", track.title);
    if (r >= 0 && ! track.artists.empty()) r = appendListEntry(reply, "xesam:artist", track.artists);
    if (r >= 0 && ! track.album.empty()) r = appendStringEntry(reply, "xesam:album", track.album);
    if (r >= 0 && ! track.albumArtists.empty()) r = appendListEntry(reply, "xesam:albumArtist", track.albumArtists);
    if (r >= 0 && track.trackNumber != 0)
        r = sd_bus_message_append(reply, "{sv}", "xesam:trackNumber", "i", track.trackNumber);
    if (r >= 0 && ! track.artUrl.empty()) r = appendStringEntry(reply, "mpris:artUrl", track.artUrl);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}
} // namespace

FakeMediaPlayer::FakeMediaPlayer(const std::string& busAddress, const std::string& busName, FakeTrack track)
    : current(std::move(track))
{
    service = std::make_unique<FakeBusService>(busAddress, busName, "/org/mpris/MediaPlayer2",
                                               [this](sd_bus_message* call) { return answer(call); });
}

void FakeMediaPlayer::play(FakeTrack track)
{
    const std::scoped_lock guard(lock);
    current = std::move(track);
}

void FakeMediaPlayer::stopAnswering()
{
    const std::scoped_lock guard(lock);
    answering = false;
}

int FakeMediaPlayer::answer(sd_bus_message* call)
{
    if (! sd_bus_message_is_method_call(call, "org.freedesktop.DBus.Properties", "GetAll"))
        return 0;
    FakeTrack track;
    {
        const std::scoped_lock guard(lock);
        // With answering off, the call counts as taken (1) but gets no reply, so the caller waits
        // for its time-out.
        if (! answering)
            return 1;
        // Copied under the lock so that the reply can be built without holding it while play runs.
        track = current;
    }
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "PlaybackStatus", "s", track.status.c_str());
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "Volume", "d", 1.0);
    if (r >= 0) r = appendMetadata(reply, track);
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "CanPlay", "b", 1);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    // A null bus sends the reply on the connection its call came from.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return 1;
}
} // namespace wendloft::test
