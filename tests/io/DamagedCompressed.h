#pragma once

// Compressed files (ADTS AAC, MP3) damaged or oddly made the ways downloads are found: a packet
// that decodes to no audio although its header counts frames, and a file broken off in its data.
#include <juce_core/juce_core.h>

#include <vector>

namespace wendloft::test
{
enum class PacketPlace
{
    first,
    last,
};

// Puts a packet before the first or after the last one of an ADTS file that holds nothing but
// a data-stream element (as some encoders write their name): it decodes to no audio, although
// its header counts it as a frame of 1024 like every other.
inline bool addDataStreamOnlyPacket(const juce::File& aac, PacketPlace place)
{
    juce::MemoryBlock bytes;
    if (! aac.loadFileAsData(bytes) || bytes.getSize() < 7)
        return false;
    const auto* first = static_cast<const unsigned char*>(bytes.getData());
    if (first[0] != 0xff || (first[1] & 0xf6) != 0xf0 || (first[1] & 0x01) == 0)
        return false; // not ADTS, or a header with a checksum
    const juce::String text = "Wendloft";
    std::vector<unsigned char> packet(first, first + 7); // the same profile, rate and channels
    packet.push_back(0x80); // a data-stream element, tag 0, no byte alignment
    packet.push_back((unsigned char) text.length());
    packet.insert(packet.end(), text.toRawUTF8(), text.toRawUTF8() + text.length());
    packet.push_back(0xe0); // the end element, padded to a byte
    const auto length = (unsigned) packet.size();
    packet[3] = (unsigned char) ((packet[3] & 0xfc) | ((length >> 11) & 0x03));
    packet[4] = (unsigned char) ((length >> 3) & 0xff);
    packet[5] = (unsigned char) (((length & 0x07) << 5) | (packet[5] & 0x1f));
    juce::MemoryOutputStream out;
    if (place == PacketPlace::last)
        out.write(bytes.getData(), bytes.getSize());
    out.write(packet.data(), packet.size());
    if (place == PacketPlace::first)
        out.write(bytes.getData(), bytes.getSize());
    return aac.replaceWithData(out.getData(), out.getDataSize());
}

// An MP3 broken off in the middle of a frame, with the rest of the file something else (a
// download that ended in a server's error page).
inline bool breakOffWithOtherBytes(const juce::File& mp3, double keptPart)
{
    juce::MemoryBlock bytes;
    if (! mp3.loadFileAsData(bytes))
        return false;
    bytes.setSize((size_t) ((double) bytes.getSize() * keptPart));
    juce::MemoryOutputStream out;
    out.write(bytes.getData(), bytes.getSize());
    for (int line = 0; line < 100; ++line)
        out << "<html><body>The connection was reset.</body></html>\n";
    return mp3.replaceWithData(out.getData(), out.getDataSize());
}
} // namespace wendloft::test
