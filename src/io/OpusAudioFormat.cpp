/*
 * Decodes Ogg Opus through libopusfile, which reads the juce::InputStream through three callbacks.
 * The reader's constructor does all the checks, and createReaderFor hands out only a reader that
 * passed them. readSamples tracks the next frame it will deliver, so it seeks only when a request
 * starts elsewhere. Each decode fills a one-packet interleaved buffer, and scatter copies frames
 * from it as floats into the caller's channels. Frames left over stay in the buffer for the next
 * request at the following position.
 */
#include "io/OpusAudioFormat.h"

#include "platform/FileReadStream.h"
#include "platform/StreamSeek.h"

#include <opus/opusfile.h>

#include <algorithm>
#include <vector>

namespace wendloft
{
namespace
{
const char* const opusName = "Opus file";
constexpr int maxOpusChannels = 64;
// The longest packet Opus allows: 120 ms at 48 kHz.
constexpr int maxPacketFrames = 5760;
// Gaps in damaged data that opusfile skips before the reader gives up.
constexpr int maxHoles = 64;

// No bytes is the end of the file, unless the disk failed the read: opusfile is told of an error.
int readCallback(void* stream, unsigned char* buffer, int bytes)
{
    auto* in = static_cast<juce::InputStream*>(stream);
    const int got = std::max(in->read(buffer, std::max(bytes, 0)), 0);
    // A read of 0 bytes is the end of the stream unless the stream reports a failed read; then
    // opusfile gets -1 instead of a silent end.
    return got == 0 && bytes > 0 && platform::FileReadStream::hasFailed(in) ? -1 : got;
}

int seekCallback(void* stream, opus_int64 offset, int whence)
{
    // opusfile wants 0 for a successful seek and -1 for a failed one.
    return platform::seekStream(*static_cast<juce::InputStream*>(stream), offset, whence) >= 0 ? 0 : -1;
}

opus_int64 tellCallback(void* stream)
{
    return static_cast<juce::InputStream*>(stream)->getPosition();
}

class OpusReader : public juce::AudioFormatReader
{
public:
    explicit OpusReader(juce::InputStream* stream) : juce::AudioFormatReader(stream, opusName)
    {
        // The close slot is left null, so opusfile never closes the stream; it stays the base
        // reader's input.
        const OpusFileCallbacks callbacks { &readCallback, &seekCallback, &tellCallback, nullptr };
        file = op_open_callbacks(stream, &callbacks, nullptr, 0, nullptr);
        // readSamples seeks and the length needs the whole file, so an unseekable stream leaves
        // the reader unusable.
        if (file == nullptr || ! op_seekable(file))
            return;
        const int channels = op_channel_count(file, -1);
        const auto frames = op_pcm_total(file, -1);
        if (channels < 1 || channels > maxOpusChannels || frames <= 0)
            return;
        // Links of differing widths are decoded through opusfile's stereo downmix, so every read
        // has two channels.
        downmixToStereo = hasLinksOfOtherWidths(channels);
        numChannels = downmixToStereo ? 2u : (unsigned int) channels;
        sampleRate = 48000.0;
        lengthInSamples = frames;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        // Room for one packet of the longest length at the reported width; 64 channels take 64 ×
        // 5760 = 368640 floats.
        interleaved.resize((size_t) numChannels * maxPacketFrames);
        publishTags(op_tags(file, 0));
        usable = true;
    }

    ~OpusReader() override
    {
        if (file != nullptr)
            op_free(file);
    }

    bool isUsable() const noexcept { return usable; }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        if (! usable || numSamples < 0 || startSampleInFile < 0)
            return false;
        // A request that does not continue from the last one drops the buffered frames before
        // seeking, since they belong to the old position.
        if (startSampleInFile != position)
        {
            bufferedFrames = 0;
            if (op_pcm_seek(file, startSampleInFile) != 0)
                return false;
            position = startSampleInFile;
        }
        int done = 0, holes = 0;
        while (done < numSamples)
        {
            if (bufferedFrames == 0)
            {
                const int got = decodeSome();
                // Holes are counted per call: up to 64 are skipped, and the next one, like an
                // error or the end (0), stops the loop.
                if (got == OP_HOLE && ++holes <= maxHoles)
                    continue;
                if (got <= 0)
                    break;
                bufferedStart = 0;
                bufferedFrames = got;
            }
            const int used = std::min(bufferedFrames, numSamples - done);
            scatter(used, destChannels, numDestChannels, startOffsetInDestBuffer + done);
            bufferedStart += used;
            bufferedFrames -= used;
            done += used;
            position += used;
        }
        // Whatever was not delivered is silenced, and any shortfall returns false.
        clearFloatChannels(destChannels, numDestChannels, startOffsetInDestBuffer + done, numSamples - done);
        return done == numSamples;
    }

private:
    bool hasLinksOfOtherWidths(int channels) const
    {
        for (int link = 0; link < op_link_count(file); ++link)
            if (op_channel_count(file, link) != channels)
                return true;
        return false;
    }

    int decodeSome()
    {
        const int room = (int) interleaved.size();
        // Room is given in floats for all channels; both calls return frames per channel.
        return downmixToStereo ? op_read_float_stereo(file, interleaved.data(), room)
                               : op_read_float(file, interleaved.data(), room, nullptr);
    }

    void scatter(int frames, int* const* destChannels, int numDestChannels, int offset) const
    {
        const int width = (int) numChannels;
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
            {
                auto* out = reinterpret_cast<float*>(destChannels[c]) + offset;
                for (int j = 0; j < frames; ++j)
                    out[j] = c < width ? interleaved[(size_t) ((bufferedStart + j) * width + c)] : 0.0f;
            }
    }

    void publishTags(const OpusTags* tags)
    {
        if (tags == nullptr)
            return;
        static constexpr std::pair<const char*, const char*> keys[] = {
            { "TITLE", "id3title" },     { "ARTIST", "id3artist" }, { "ALBUM", "id3album" },
            { "COMMENT", "id3comment" }, { "DATE", "id3date" },     { "GENRE", "id3genre" },
            { "TRACKNUMBER", "id3trackNumber" }, { "ENCODER", "encoder" },
        };
        for (const auto& [tag, key] : keys)
            if (const char* value = opus_tags_query(tags, tag, 0))
                metadataValues.set(key, juce::String::fromUTF8(value));
    }

    OggOpusFile* file = nullptr;
    bool usable = false;
    bool downmixToStereo = false;
    juce::int64 position = 0;
    // Whole packets come out of the decoder; frames beyond a request wait here for the next.
    std::vector<float> interleaved;
    int bufferedStart = 0;
    int bufferedFrames = 0;
};
} // namespace

OpusAudioFormat::OpusAudioFormat() : ReadOnlyAudioFormat(opusName, ".opus") {}
OpusAudioFormat::~OpusAudioFormat() = default;

juce::AudioFormatReader* OpusAudioFormat::createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<OpusReader>(stream);
    if (reader->isUsable())
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}
} // namespace wendloft
