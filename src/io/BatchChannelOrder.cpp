/*
 * Works out which speaker each channel of a sound file carries when the file's channel order is
 * not the order of the bits in its speaker mask, and builds a Downmix whose gains follow that
 * order. Ogg and Opus files get a fixed order per channel count; AIFF files are searched for a
 * CHAN chunk, read as a list of channel labels or a layout tag, with a six-channel default when
 * there is none. Other formats, and speaker lists that are incomplete or repeat a speaker, fall
 * back to Downmix::forChannels on the reported channel count and mask.
 */
#include "io/BatchChannelOrder.h"

#include "platform/RegularFile.h"

#include <bit>
#include <cstring>
#include <optional>

namespace wendloft::batch
{
namespace
{
// One bit per speaker; a channel's rank among the set bits of a file's mask decides which
// mask-order gains it gets.
constexpr uint32_t FL = 0x1, FR = 0x2, FC = 0x4, LFE = 0x8, BL = 0x10, BR = 0x20, FLC = 0x40, FRC = 0x80,
                   BC = 0x100, SL = 0x200, SR = 0x400;

// Fixed Ogg and Opus orders for 3 to 8 channels; other counts give none, so the mask order
// applies.
std::vector<uint32_t> vorbisOrder(int channels)
{
    switch (channels)
    {
        case 3: return { FL, FC, FR };
        case 4: return { FL, FR, BL, BR };
        case 5: return { FL, FC, FR, BL, BR };
        case 6: return { FL, FC, FR, BL, BR, LFE };
        case 7: return { FL, FC, FR, SL, SR, BC, LFE };
        case 8: return { FL, FC, FR, SL, SR, BL, BR, LFE };
        default: return {};
    }
}

// The AIFF-C standard's orders where they differ from WAV's.
std::vector<uint32_t> aiffStandardOrder(int channels)
{
    if (channels == 6)
        return { FL, FLC, FC, FR, FRC, BC };
    return {};
}

// Maps a CHAN channel description's label to a speaker bit; an unlisted label gives 0, which makes
// the whole list unusable.
uint32_t coreAudioLabelSpeaker(uint32_t label)
{
    switch (label)
    {
        case 1: return FL;
        case 2: return FR;
        case 3: return FC;
        case 4: return LFE;
        case 5: return BL;
        case 6: return BR;
        case 7: return FLC;
        case 8: return FRC;
        case 9: return BC;
        case 10: return SL;
        case 11: return SR;
        case 33: return BL;
        case 34: return BR;
        default: return 0;
    }
}

// Core Audio layout tags (tag number << 16 | channels) of the usual surround layouts.
std::vector<uint32_t> layoutTagSpeakers(uint32_t tag)
{
    // Only the upper 16 bits select the layout; the caller keeps the list only when its length
    // equals the channel count.
    switch (tag >> 16)
    {
        case 113: return { FL, FR, FC };
        case 114: return { FC, FL, FR };
        case 108: return { FL, FR, BL, BR };
        case 117: return { FL, FR, FC, BL, BR };
        case 118: return { FL, FR, BL, BR, FC };
        case 119: return { FL, FC, FR, BL, BR };
        case 120: return { FC, FL, FR, BL, BR };
        case 121: return { FL, FR, FC, LFE, BL, BR };
        case 122: return { FL, FR, BL, BR, FC, LFE };
        case 123: return { FL, FC, FR, BL, BR, LFE };
        case 124: return { FC, FL, FR, BL, BR, LFE };
        case 125: return { FL, FR, FC, LFE, BL, BR, BC };
        case 126: return { FL, FR, FC, LFE, BL, BR, FLC, FRC };
        case 128: return { FL, FR, FC, LFE, SL, SR, BL, BR };
        default: return {};
    }
}

// The body of an AIFF file's CHAN chunk, read within the file's own chunk bounds.
std::optional<juce::MemoryBlock> aiffChannelChunk(const juce::File& file)
{
    // The walk starts after the 12-byte FORM header; each chunk has an 8-byte header of identifier
    // and big-endian size, and an odd-sized body is followed by one pad byte, so a 7-byte chunk at
    // 12 puts the next at 28. At most 4096 chunks are looked at.
    if (! platform::isRegularFile(file))
        return std::nullopt;
    juce::FileInputStream input(file);
    unsigned char header[12];
    if (! input.openedOk() || input.read(header, 12) != 12 || std::memcmp(header, "FORM", 4) != 0)
        return std::nullopt;
    const juce::int64 end = input.getTotalLength();
    juce::int64 at = 12;
    for (int chunks = 0; chunks < 4096 && at <= end - 8; ++chunks)
    {
        unsigned char chunk[8];
        if (! input.setPosition(at) || input.read(chunk, 8) != 8)
            return std::nullopt;
        const juce::int64 size = juce::ByteOrder::bigEndianInt(chunk + 4);
        if (std::memcmp(chunk, "CHAN", 4) == 0)
        {
            // A CHAN body must be 12 to 65536 bytes and lie inside the file; otherwise no chunk is
            // used.
            if (size < 12 || size > 65536 || size > end - at - 8)
                return std::nullopt;
            juce::MemoryBlock body(static_cast<size_t>(size));
            if (input.read(body.getData(), static_cast<int>(size)) != static_cast<int>(size))
                return std::nullopt;
            return body;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

std::vector<uint32_t> aiffSpeakers(const juce::File& file, int channels)
{
    // Without a CHAN chunk the standard order applies, which is given only for six channels.
    const auto chan = aiffChannelChunk(file);
    if (! chan)
        return aiffStandardOrder(channels);
    const auto* bytes = static_cast<const unsigned char*>(chan->getData());
    const juce::uint32 tag = juce::ByteOrder::bigEndianInt(bytes);
    if (tag == 0x10000)  // a channel bitmap: WAV's bits in WAV's order
        return {};
    // A tag of 0 means a list of channel descriptions: the count is the word at byte 8, each
    // description is 20 bytes from byte 12 with its label in the first word, and the list must
    // match the channel count and fit inside the chunk.
    if (tag == 0)
    {
        const juce::uint32 count = juce::ByteOrder::bigEndianInt(bytes + 8);
        if (count != static_cast<juce::uint32>(channels) || 12 + juce::int64(count) * 20 > juce::int64(chan->getSize()))
            return {};
        std::vector<uint32_t> speakers;
        for (juce::uint32 i = 0; i < count; ++i)
            speakers.push_back(coreAudioLabelSpeaker(juce::ByteOrder::bigEndianInt(bytes + 12 + i * 20)));
        return speakers;
    }
    // Any other tag is looked up as a layout and kept only when its speaker count equals the
    // file's.
    auto speakers = layoutTagSpeakers(tag);
    return static_cast<int>(speakers.size()) == channels ? speakers : std::vector<uint32_t> {};
}

// A speaker list is used only when every entry names a speaker, none repeats and there is exactly
// one entry per channel.
bool isUsable(const std::vector<uint32_t>& speakers, int channels)
{
    uint32_t mask = 0;
    for (auto bit : speakers)
    {
        if (bit == 0 || (mask & bit) != 0)
            return false;
        mask |= bit;
    }
    return static_cast<int>(speakers.size()) == channels;
}
} // namespace

std::vector<uint32_t> sourceSpeakers(const juce::AudioFormatReader& reader, const juce::File& file)
{
    const int channels = static_cast<int>(reader.numChannels);
    const auto name = reader.getFormatName();
    std::vector<uint32_t> speakers;
    if (name.containsIgnoreCase("ogg") || name.containsIgnoreCase("opus"))
        speakers = vorbisOrder(channels);
    else if (name.containsIgnoreCase("aiff"))
        speakers = aiffSpeakers(file, channels);
    return isUsable(speakers, channels) ? speakers : std::vector<uint32_t> {};
}

// Gains come from the mask-order downmix, picked per file channel by rank: for { FL, FC, FR } the
// mask is 0x7 and FC's rank is popcount(0x7 & 0x3) = 2, so file channel 1 takes the gains of mask
// channel 2.
Downmix downmixForSpeakers(const std::vector<uint32_t>& speakers)
{
    uint32_t mask = 0;
    for (auto bit : speakers)
        mask |= bit;
    const int channels = static_cast<int>(speakers.size());
    const auto inMaskOrder = Downmix::forChannels(channels, mask);
    Downmix downmix;
    downmix.label = inMaskOrder.label;
    for (auto bit : speakers)
    {
        // The mask order gives channel k the k-th lowest bit.
        const auto rank = static_cast<size_t>(std::popcount(mask & (bit - 1)));
        downmix.gains.push_back(inMaskOrder.gains[rank]);
    }
    return downmix;
}

Downmix downmixFor(const juce::AudioFormatReader& reader, const juce::File& file, const SourceInfo& info)
{
    const auto speakers = sourceSpeakers(reader, file);
    // With no usable order, the channel count and mask from info decide.
    if (speakers.empty())
        return Downmix::forChannels(info.channels, info.channelMask);
    return downmixForSpeakers(speakers);
}
} // namespace wendloft::batch
