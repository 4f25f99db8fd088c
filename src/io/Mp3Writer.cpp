/*
 * Encodes interleaved 16-bit frames into an MP3 file through LAME or an AAC file through
 * platform::AacFileEncoder. Calls run in the order open, then write as often as needed, then
 * finish. open replaces any earlier Impl, checks the rate and channel count, clamps the bit rate
 * and starts one encoder. write and finish go to the AAC file while it is open, and otherwise to
 * the MP3 FILE. Each failure becomes one sentence for the user, and the empty text means success.
 */
#include "io/Mp3Writer.h"

#include "platform/AacFileEncoder.h"

#include <lame/lame.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace wendloft
{
namespace
{
// Fixed output room for LAME: added to the per-call allowance in writeMp3, and the whole flush
// buffer in finishMp3.
constexpr int lameWorstCaseSlack = 7200;

// The sentences that carry an error number name the layer that gave it: the AAC encoder's
// codes are FFmpeg's.
juce::String audioError(const juce::String& sentence, int code)
{
    return sentence + " (encoder error " + juce::String(code) + ").";
}

juce::String aacFailure(const platform::AacFileEncoder::Status& status)
{
    using Step = platform::AacFileEncoder::Step;
    // Step::none yields the empty text, so a status with no failing step passes through write and
    // finish as success.
    switch (status.step)
    {
        case Step::none: return {};
        case Step::format: return audioError("The AAC encoder refused the format", status.code);
        case Step::create: return audioError("The AAC file could not be created", status.code);
        case Step::samples: return audioError("The AAC encoder refused the samples", status.code);
        case Step::converter: return audioError("The AAC converter could not be opened", status.code);
        case Step::bitRate: return audioError("The AAC encoder refused the bit rate", status.code);
        case Step::configuration: return audioError("The AAC encoder configuration could not be saved", status.code);
        case Step::write: return audioError("Writing the AAC failed", status.code);
        case Step::complete: return audioError("The AAC file could not be completed", status.code);
    }
    return audioError("The AAC file could not be completed", status.code);
}

// The rate nearest the request among the encoder's ranges; a later range wins only when
// strictly nearer. No list leaves the request as it is.
double chooseBitRate(double requested, const std::vector<std::pair<double, double>>& ranges)
{
    double best = 0.0;
    double bestDistance = 1e20;
    for (const auto& [minimum, maximum] : ranges)
    {
        // Clamping gives each range's nearest point. For a request of 192000 against (64000,
        // 128000) and (160000, 320000), the first gives 128000 at distance 64000 and the second
        // gives 192000 at distance 0, which wins.
        const double candidate = std::max(minimum, std::min(requested, maximum));
        const double distance = std::abs(candidate - requested);
        if (distance < bestDistance)
        {
            best = candidate;
            bestDistance = distance;
        }
    }
    // The fractional part is dropped. A best still at 0, as with an empty list, returns the
    // request unchanged.
    return best > 0.0 ? static_cast<double>(static_cast<uint32_t>(best)) : requested;
}
} // namespace

struct Mp3Writer::Impl
{
    std::unique_ptr<platform::AacFileEncoder> aacFile;
    lame_global_flags* lame = nullptr;
    FILE* file = nullptr;
    int channels = 0;
    int kbps = 0;
    std::vector<unsigned char> buffer;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    ~Impl()
    {
        // The AAC encoder goes first, then the LAME handle, then the FILE. A file closed here
        // without finishMp3 gets no flush, info tag or fsync.
        aacFile.reset();
        if (lame != nullptr)
            lame_close(lame);
        if (file != nullptr)
            std::fclose(file);
    }

    juce::String openMp3(const juce::File& target, int sampleRate, int clampedKbps)
    {
        lame = lame_init();
        if (lame == nullptr)
            return "The MP3 encoder could not start.";
        lame_set_in_samplerate(lame, sampleRate);
        lame_set_out_samplerate(lame, sampleRate);
        lame_set_num_channels(lame, channels);
        lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
        lame_set_VBR(lame, vbr_off);
        lame_set_brate(lame, clampedKbps);
        lame_set_quality(lame, 2);
        if (lame_init_params(lame) < 0)
            return "The MP3 encoder refused this format.";
        // LAME may settle on a rate other than the one asked for, so getKbps reports the one it
        // kept.
        kbps = lame_get_brate(lame);
        // Read access: the info tag is written back at the start of the file at the end.
        file = std::fopen(target.getFullPathName().toRawUTF8(), "w+bxe");
        if (file == nullptr)
            return "The MP3 file could not be created (it may already exist).";
        return {};
    }

    juce::String openAac(const juce::File& target, int sampleRate, int clampedKbps)
    {
        auto encoder = std::make_unique<platform::AacFileEncoder>();
        const double bitRate = chooseBitRate(clampedKbps * 1000.0,
                                             platform::AacFileEncoder::applicableBitRates(sampleRate, channels));
        const auto status = encoder->open(target, sampleRate, channels, static_cast<int>(bitRate));
        // Kept even when open fails, so the destructor releases it. Afterwards isOpen is false,
        // and with no MP3 file either, write and finish report that the file is not open.
        aacFile = std::move(encoder);
        if (! status.ok())
            return aacFailure(status);
        kbps = static_cast<int>(aacFile->actualBitRate() / 1000);
        return {};
    }

    juce::String writeMp3(const short* samples, int frames)
    {
        // Room grows with the input: 1152 frames get 1152 + 288 + 7200 = 8640 bytes. The vector is
        // reused across calls.
        buffer.resize(static_cast<size_t>(frames + frames / 4 + lameWorstCaseSlack));
        const int bytes = channels == 1
                              ? lame_encode_buffer(lame, samples, samples, frames, buffer.data(), static_cast<int>(buffer.size()))
                              : lame_encode_buffer_interleaved(lame, const_cast<short*>(samples), frames, buffer.data(),
                                                               static_cast<int>(buffer.size()));
        // A negative count is LAME's error and a short fwrite is a disk failure; both produce the
        // same sentence.
        if (bytes < 0 || std::fwrite(buffer.data(), 1, static_cast<size_t>(bytes), file) != static_cast<size_t>(bytes))
            return "Writing the MP3 failed.";
        return {};
    }

    juce::String finishMp3()
    {
        buffer.resize(lameWorstCaseSlack);
        const int bytes = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
        bool ok = bytes >= 0 && std::fwrite(buffer.data(), 1, static_cast<size_t>(bytes), file) == static_cast<size_t>(bytes);
        // LAME's info tag is written back at the file start only after all audio is out, which
        // needs the read-write mode from openMp3.
        if (ok)
            lame_mp3_tags_fid(lame, file);
        // Success needs the stdio buffer flushed, no stream error, and fsync, so the caller is
        // told only once the data is on disk.
        ok = ok && std::fflush(file) == 0 && std::ferror(file) == 0 && ::fsync(::fileno(file)) == 0;
        // fclose runs whatever failed before, and clearing the pointer keeps the destructor from
        // closing it a second time.
        ok = std::fclose(file) == 0 && ok;
        file = nullptr;
        return ok ? juce::String() : juce::String("The MP3 file could not be completed.");
    }
};

Mp3Writer::Mp3Writer() : impl(std::make_unique<Impl>())
{
}

Mp3Writer::~Mp3Writer() = default;

juce::String Mp3Writer::open(const juce::File& target, int sampleRate, int channels, int kbps, Codec codec)
{
    impl = std::make_unique<Impl>();
    const bool rateOk = sampleRate == 44100 || sampleRate == 48000 || (sampleRate == 32000 && codec == mp3);
    if (! rateOk || channels < 1 || channels > 2)
        return "The encoder needs mono or stereo at 44.1 or 48 kHz (MP3 also accepts 32 kHz).";
    impl->channels = channels;
    // For example, 500 becomes 320 and 16 becomes 32 before either encoder sees it.
    const int clampedKbps = juce::jlimit(32, 320, kbps);
    return codec == aac ? impl->openAac(target, sampleRate, clampedKbps) : impl->openMp3(target, sampleRate, clampedKbps);
}

juce::String Mp3Writer::write(const short* interleaved, int frames)
{
    if (impl->aacFile != nullptr && impl->aacFile->isOpen())
        return frames > 0 ? aacFailure(impl->aacFile->write(interleaved, frames)) : juce::String();
    if (impl->file == nullptr)
        return "The encoded file is not open.";
    return frames > 0 ? impl->writeMp3(interleaved, frames) : juce::String();
}

juce::String Mp3Writer::finish()
{
    if (impl->aacFile != nullptr && impl->aacFile->isOpen())
        return aacFailure(impl->aacFile->finish());
    if (impl->file == nullptr)
        return "The encoded file is not open.";
    return impl->finishMp3();
}

int Mp3Writer::getKbps() const
{
    return impl->kbps;
}
} // namespace wendloft
