/*
 * Reads a media player's current track over the session bus by calling Properties.GetAll on its
 * MPRIS object and walking the reply with sd-bus message cursors. `connect` keeps one Connection
 * for as long as the session bus address stays the same, and `noteResult` drops it when a call
 * reports a lost connection, so the next call connects again. Each reader below enters a variant,
 * reads it and exits in matching order. A value of a type it does not read is skipped, so the
 * cursor stays on the dictionary entry's end. `readTrack` answers only when both PlaybackStatus
 * and a title were read.
 */
#include "platform/MprisReader.h"

#include "platform/SdBus.h"

#include <cstdint>
#include <limits>
#include <string>

namespace wendloft::platform
{
struct MprisReader::Connection
{
    sdbus::Bus bus;
    // Compared with the current session bus address on every `connect`; a different address makes
    // a new connection.
    std::string address; // the session bus's address it was made for
};

namespace
{
constexpr const char* playerPath = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

// Steps over a variant of a type we do not read; reports that nothing was read.
bool skipVariant(sd_bus_message* message)
{
    // The false return leaves the caller's flag (hasTitle, hasStatus) unset and its string
    // unchanged.
    sd_bus_message_skip(message, "v");
    return false;
}

// Reads into the exact-width type sd-bus fills for that signature letter, then widens it; a 'u' of
// 4000000000 stays positive as long long.
template <typename Integer>
bool readInteger(sd_bus_message* message, char type, long long& value)
{
    Integer read{};
    if (sd_bus_message_read_basic(message, type, &read) < 0)
        return false;
    value = static_cast<long long>(read);
    return true;
}

// Reads a variant holding a string ("s" or an object path).
bool readStringVariant(sd_bus_message* message, const char* contents, juce::String& out)
{
    // contents is the variant's inner signature from the peek; only a one-letter "s" or "o" is
    // read, so "as" or "ss" is skipped.
    const char type = contents[0];
    if ((type != 's' && type != 'o') || contents[1] != '\0')
        return skipVariant(message);
    const char* text = nullptr;
    if (sd_bus_message_enter_container(message, 'v', contents) < 0
        || sd_bus_message_read_basic(message, type, &text) < 0 || sd_bus_message_exit_container(message) < 0)
        return false;
    // A null text gives an empty string rather than failing.
    out = juce::String::fromUTF8(text != nullptr ? text : "");
    return true;
}

// Reads a variant holding a list of strings ("as"), or a lone string from a player that
// sends one where the list belongs; the entries are joined with ", ".
bool readStringListVariant(sd_bus_message* message, const char* contents, juce::String& out)
{
    // A lone string is taken whole, not split at commas.
    if (juce::String(contents) == "s")
        return readStringVariant(message, contents, out);
    if (juce::String(contents) != "as")
        return skipVariant(message);
    if (sd_bus_message_enter_container(message, 'v', contents) < 0
        || sd_bus_message_enter_container(message, 'a', "s") < 0)
        return false;
    juce::StringArray items;
    const char* text = nullptr;
    int result = 0;
    // read_basic returns 0 at the array's end; empty entries are dropped, so ["A", "", "B"] gives
    // "A, B".
    while ((result = sd_bus_message_read_basic(message, 's', &text)) > 0)
        if (text != nullptr && *text != '\0')
            items.add(juce::String::fromUTF8(text));
    // Exits the array first, then the variant, the reverse of the order they were entered.
    if (result < 0 || sd_bus_message_exit_container(message) < 0 || sd_bus_message_exit_container(message) < 0)
        return false;
    out = items.joinIntoString(", ");
    return true;
}

// Reads a variant holding any integer type; values outside 1..INT_MAX give 0.
bool readNumberVariant(sd_bus_message* message, const char* contents, int& out)
{
    const char type = contents[0];
    // Accepts only a one-letter signature among the seven integer types; 'y' is the one left to
    // the default branch of the switch.
    if (contents[1] != '\0' || juce::String("iuxtnqy").indexOfChar(static_cast<juce::juce_wchar>(type)) < 0)
        return skipVariant(message);
    if (sd_bus_message_enter_container(message, 'v', contents) < 0)
        return false;
    long long value = 0;
    bool read = false;
    switch (type)
    {
        case 'i': read = readInteger<std::int32_t>(message, type, value); break;
        case 'u': read = readInteger<std::uint32_t>(message, type, value); break;
        case 'x': read = readInteger<std::int64_t>(message, type, value); break;
        case 't': read = readInteger<std::uint64_t>(message, type, value); break;
        case 'n': read = readInteger<std::int16_t>(message, type, value); break;
        case 'q': read = readInteger<std::uint16_t>(message, type, value); break;
        default: read = readInteger<std::uint8_t>(message, type, value); break;
    }
    if (! read || sd_bus_message_exit_container(message) < 0)
        return false;
    // A track number must fit 1..INT_MAX: an 'x' of -1 or a 'u' of 3000000000 both give 0, which
    // MprisTrack reads as none.
    out = value >= 1 && value <= std::numeric_limits<int>::max() ? static_cast<int>(value) : 0;
    return true;
}

// Collects one reply; hasTitle and hasStatus tell a key that was read apart from one that was
// missing or of another type, which an empty string alone could not.
struct Readings
{
    MprisTrack track;
    bool hasTitle = false;
    bool hasStatus = false;
    juce::String status;
};

// One "key: variant" entry of the Metadata dictionary; unknown keys are skipped.
bool readMetadataEntry(sd_bus_message* message, Readings& readings)
{
    const char* key = nullptr;
    if (sd_bus_message_read_basic(message, 's', &key) < 0)
        return false;
    char type = 0;
    const char* contents = nullptr;
    // The entry's value must be a variant; its inner signature is handed to the readers so they
    // can check the type before entering it.
    if (sd_bus_message_peek_type(message, &type, &contents) < 0 || type != 'v' || contents == nullptr)
        return false;
    const juce::String name(key != nullptr ? key : "");
    auto& track = readings.track;
    // Only the title's success is recorded; other fields keep their defaults when their value has
    // an unexpected type.
    if (name == "xesam:title")
        readings.hasTitle = readStringVariant(message, contents, track.title);
    else if (name == "xesam:artist")
        readStringListVariant(message, contents, track.artist);
    else if (name == "xesam:album")
        readStringVariant(message, contents, track.album);
    else if (name == "xesam:albumArtist")
        readStringListVariant(message, contents, track.albumArtist);
    else if (name == "xesam:trackNumber")
        readNumberVariant(message, contents, track.trackNumber);
    else if (name == "mpris:artUrl")
        readStringVariant(message, contents, track.artUrl);
    else
        return sd_bus_message_skip(message, "v") >= 0;
    return true;
}

bool readMetadata(sd_bus_message* message, Readings& readings)
{
    // Metadata arrives as a variant wrapping a{sv}, so two containers are entered here and two
    // exited at the end.
    if (sd_bus_message_enter_container(message, 'v', "a{sv}") < 0
        || sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return false;
    int result = 0;
    // enter_container returns 0 once no entry is left, which ends the loop; a negative result is
    // checked after it.
    while ((result = sd_bus_message_enter_container(message, 'e', "sv")) > 0)
    {
        if (! readMetadataEntry(message, readings) || sd_bus_message_exit_container(message) < 0)
            return false;
    }
    return result >= 0 && sd_bus_message_exit_container(message) >= 0 && sd_bus_message_exit_container(message) >= 0;
}

// The reply of Properties.GetAll: a{sv} holding PlaybackStatus, Metadata and more.
bool readPlayerProperties(sd_bus_message* message, Readings& readings)
{
    // Unlike Metadata, the GetAll reply body is the a{sv} itself with no variant around it.
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return false;
    int result = 0;
    while ((result = sd_bus_message_enter_container(message, 'e', "sv")) > 0)
    {
        const char* key = nullptr;
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_read_basic(message, 's', &key) < 0
            || sd_bus_message_peek_type(message, &type, &contents) < 0 || contents == nullptr)
            return false;
        const juce::String name(key != nullptr ? key : "");
        bool ok = true;
        if (name == "PlaybackStatus")
            readings.hasStatus = readStringVariant(message, contents, readings.status);
        else if (name == "Metadata" && juce::String(contents) == "a{sv}")
            ok = readMetadata(message, readings);
        else
            ok = sd_bus_message_skip(message, "v") >= 0;
        if (! ok || sd_bus_message_exit_container(message) < 0)
            return false;
    }
    return result >= 0 && sd_bus_message_exit_container(message) >= 0;
}
} // namespace

MprisReader::MprisReader() = default;
MprisReader::~MprisReader() = default;

bool MprisReader::connect(const StopCheck& stop)
{
    auto address = sdbus::busAddress(sdbus::Which::session);
    // The address is looked up on every call, so a session bus that moved is noticed before reuse.
    if (connection != nullptr && connection->address == address)
        return true;
    // The old connection goes before the new one is tried, so a failed open leaves none and the
    // next call tries again.
    connection.reset();
    auto bus = sdbus::openBus(address, stop);
    if (bus == nullptr)
        return false;
    connection = std::make_unique<Connection>();
    connection->bus = std::move(bus);
    connection->address = std::move(address);
    return true;
}

void MprisReader::noteResult(int result)
{
    // Only errors that sdbus::connectionLost reports drop the connection; other errors keep it for
    // the next call.
    if (result < 0 && sdbus::connectionLost(result))
        connection.reset();
}

bool MprisReader::isRunning(const juce::String& busName, int timeoutMs, const StopCheck& stop)
{
    if (! connect(stop))
        return false;
    // A bus that has closed is dropped here so the following call reconnects instead of failing on
    // it.
    if (sd_bus_is_open(connection->bus.get()) <= 0)
    {
        connection.reset();
        return false;
    }
    return sdbus::nameHasOwner(connection->bus.get(), busName.toRawUTF8(), timeoutMs);
}

std::optional<MprisTrack> MprisReader::readTrack(const juce::String& busName, int timeoutMs, const StopCheck& stop)
{
    if (! connect(stop))
        return std::nullopt;
    // Asks the player's object for all properties of the Player interface at once: status and
    // metadata in one round trip.
    auto call = sdbus::newMethodCall(connection->bus.get(), busName.toRawUTF8(), playerPath,
                                     "org.freedesktop.DBus.Properties", "GetAll");
    if (call == nullptr || sd_bus_message_append(call.get(), "s", playerInterface) < 0)
        return std::nullopt;
    sdbus::Error error;
    sd_bus_message* rawReply = nullptr;
    const int result = sd_bus_call(connection->bus.get(), call.get(), sdbus::microseconds(timeoutMs), error.get(),
                                   &rawReply);
    // Called before the result check so a lost connection is dropped even on the call that found
    // it.
    noteResult(result);
    if (result < 0)
        return std::nullopt;
    sdbus::Message reply(rawReply);
    Readings readings;
    // A player without a readable status or title counts as having no track.
    if (! readPlayerProperties(reply.get(), readings) || ! readings.hasStatus || ! readings.hasTitle)
        return std::nullopt;
    if (readings.status != "Playing" && readings.status != "Paused")
        return std::nullopt; // "Stopped", or something no player should say
    // Only "Playing" and "Paused" reach here, so false means paused.
    readings.track.playing = readings.status == "Playing";
    return readings.track;
}
} // namespace wendloft::platform
