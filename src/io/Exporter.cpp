/*
 * Writes the audio a FrameSource delivers, block by block, into a sound file. encodeFrames picks a
 * path by format. WAV, FLAC and Ogg go through JUCE's writers in writeThroughJuce, with 16-bit
 * dither and integer rounding done here. MP3 and AAC go through Mp3Writer in writeMp3, resampled
 * by ExportResampler when the source rate is not the one the encoder takes. writeSafely encodes
 * into a part file beside the target, adds file-level tags and then renames the part into place,
 * deleting it on any error; saveEdit and saveMix only build the FrameSource whose read callback
 * renders the audio.
 */
#include "io/Exporter.h"

#include "io/ExportResampler.h"
#include "io/Mp3Writer.h"
#include "io/SaveTargets.h"
#include "model/EditRender.h"
#include "platform/NewFile.h"
#include "platform/RenameNoReplace.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace wendloft
{
namespace
{
const juce::String cancelled = "Saving was cancelled.";
const juce::String unreadableSource = "Part of the source could not be read - the file may be damaged.";
const juce::String diskFull = "Writing the file failed - is the disk full?";

// Every read and write moves at most this many frames; the buffers below are sized to it once and
// reused for each block.
constexpr int exportBlockFrames = 16384;
constexpr int streamBufferBytes = 16384;
constexpr juce::int64 ditherSeed = 2057206300;

// A missing progress callback counts as "go on", so a save without one is never cancelled.
bool report(const SaveProgress& progress, double fraction)
{
    return ! progress || progress(fraction);
}

// Reads the next block of a source: the frames it delivered (all of `count`, or fewer where its
// audio ends), nothing when the read failed. Audio that ends before the first frame counts as
// a failed read.
std::optional<int> readBlock(const FrameSource& source, juce::int64 start, int count, float* const* destination)
{
    // A successful read always delivers the whole count asked for.
    if (source.read(start, count, destination))
        return count;
    const auto end = source.endedAt ? source.endedAt() : std::nullopt;
    // Only an end inside this block explains a failed read. With start 16384 and count 16384, an
    // end at 20000 gives 3616 frames and an end at 16384 gives 0. An end at 32768 or later, before
    // the start, at or below 0, or no end at all makes it a failed read.
    if (! end.has_value() || *end <= 0 || *end < start || *end >= start + count)
        return std::nullopt;
    return static_cast<int>(*end - start);
}

juce::String rateText(double rate)
{
    // Whole rates print without a decimal part, so 44100.0 reads "44100" and 22050.5 stays
    // "22050.5"; the 1e15 bound keeps the cast to int64 in range.
    return rate == std::floor(rate) && std::abs(rate) < 1e15 ? juce::String(static_cast<juce::int64>(rate))
                                                             : juce::String(rate);
}

bool isWav(SaveFormat format)
{
    // Every value not named here, including ones outside the enum, is treated as WAV, which
    // matches the ".wav" default of extensionFor.
    return format != SaveFormat::mp3 && format != SaveFormat::ogg && format != SaveFormat::aac
           && format != SaveFormat::flac16 && format != SaveFormat::flac24;
}

bool isSixteenBit(SaveFormat format)
{
    return format == SaveFormat::wav16 || format == SaveFormat::flac16;
}

int integerBitsOf(SaveFormat format)
{
    switch (format)
    {
        case SaveFormat::wav16:
        case SaveFormat::flac16: return 16;
        case SaveFormat::wav24:
        case SaveFormat::flac24: return 24;
        default: return 0;  // floating point into the writer
    }
}

// A float sample as an integer of `bits` bits, rounded to nearest and clamped: a sample
// that came from an integer of that size comes back unchanged. Left-justified in 32 bits,
// as JUCE's writers take integers.
int toLeftJustified(float x, int bits)
{
    // For 16 bits the scale is 32768, so a sample clamps to -32768..32767 before rounding; NaN
    // becomes silence.
    const double scale = static_cast<double>(1 << (bits - 1));
    const double v = std::isnan(x) ? 0.0 : std::clamp(static_cast<double>(x) * scale, -scale, scale - 1.0);
    // Example for 16 bits: x = 0.5 gives 16384, shifted by 16 to 1073741824; for 24 bits the shift
    // is 8.
    return static_cast<int>(std::lround(v)) * (1 << (32 - bits));
}

// Ogg Vorbis: the quality option whose bit rate lies nearest the request; a tie keeps the
// lower option.
int oggQualityIndex(int kbps)
{
    const auto options = juce::OggVorbisAudioFormat().getQualityOptions();
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < options.size(); ++i)
    {
        // getIntValue reads the number at the front of each option's text, and that number is
        // compared with the requested kbps.
        const int distance = std::abs(options[i].getIntValue() - kbps);
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

juce::StringPairArray toPairs(const TagValues& values)
{
    juce::StringPairArray pairs;
    for (const auto& [key, value] : values)
        pairs.set(key, value);
    return pairs;
}

// One writer through JUCE's formats, over a new-file stream whose outcome we keep.
struct JuceWriter
{
    // The NewFileStream is handed this same outcome, so its error and succeeded() can still be
    // read after writer.reset() has closed the stream.
    std::shared_ptr<platform::NewFileOutcome> outcome = std::make_shared<platform::NewFileOutcome>();
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

juce::String openJuceWriter(JuceWriter& out, const FrameSource& source, const juce::File& target,
                            const SaveOptions& options)
{
    const auto format = options.format;
    // Only the Ogg writer uses this index; the other writers are given 0 or a fixed value of their
    // own.
    const int quality = format == SaveFormat::ogg ? oggQualityIndex(options.kbps) : 0;
    auto stream = std::make_unique<platform::NewFileStream>(target, out.outcome, streamBufferBytes);
    if (! stream->openedOk())
        return "The file could not be created there: " + target.getParentDirectory().getFullPathName();

    const auto rate = source.sampleRate;
    const auto channels = static_cast<unsigned int>(source.channels);
    juce::String what;
    if (format == SaveFormat::ogg)
    {
        what = "An Ogg file";
        out.writer.reset(juce::OggVorbisAudioFormat().createWriterFor(stream.get(), rate, channels, 32,
                                                                      toPairs(vorbisCommentsFor(options.tags)), quality));
    }
    else if (format == SaveFormat::flac16 || format == SaveFormat::flac24)
    {
        what = "A FLAC file";
        out.writer.reset(juce::FlacAudioFormat().createWriterFor(stream.get(), rate, channels,
                                                                 static_cast<unsigned int>(integerBitsOf(format)), {}, 5));
    }
    else
    {
        what = "A WAV file";
        // Integer WAV uses 16 or 24 bits; wav32Float and any unknown format get 32, the float path
        // through writeFromFloatArrays below.
        const int bits = integerBitsOf(format) != 0 ? integerBitsOf(format) : 32;
        out.writer.reset(juce::WavAudioFormat().createWriterFor(stream.get(), rate, channels, bits, {}, 0));
    }
    if (out.writer == nullptr)
        return what + " could not be written at " + rateText(rate) + " Hz.";
    stream.release();  // the writer owns it now
    return {};
}

// Adds TPDF dither of one 16-bit step, peak to peak two steps, to every sample.
void ditherBlock(std::vector<std::vector<float>>& buffers, int channels, int frames, juce::Random& random)
{
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
        {
            // The difference of two uniform draws lies in -1..1 with a triangular density, and the
            // constant scales it to 16-bit steps. The generator is seeded with a fixed value, so
            // the same audio dithers the same way on every export.
            const float r1 = random.nextFloat();
            const float r2 = random.nextFloat();
            buffers[static_cast<size_t>(c)][static_cast<size_t>(i)] += (r1 - r2) * 3.0517578125e-05f;
        }
}

juce::String writeThroughJuce(const FrameSource& source, const juce::File& target, const SaveOptions& options,
                              const SaveProgress& progress)
{
    JuceWriter out;
    if (auto error = openJuceWriter(out, source, target, options); error.isNotEmpty())
        return error;

    const int channels = source.channels;
    const int bits = integerBitsOf(options.format);
    std::vector<std::vector<float>> buffers(static_cast<size_t>(channels), std::vector<float>(exportBlockFrames, 0.0f));
    // The integer arrays exist only for integer formats; for float formats integers stays empty.
    std::vector<std::vector<int>> integers(bits != 0 ? static_cast<size_t>(channels) : 0, std::vector<int>(exportBlockFrames, 0));
    std::vector<float*> destinations;
    std::vector<const int*> integerPointers;
    for (auto& b : buffers)
        destinations.push_back(b.data());
    for (auto& b : integers)
        integerPointers.push_back(b.data());
    // JUCE's AudioFormatWriter::write takes a null-terminated list of channel pointers, so one
    // null follows the last channel.
    integerPointers.push_back(nullptr);
    juce::Random random(ditherSeed);

    // off walks the stated length, but the loop stops early when the source's audio ends before
    // it.
    for (juce::int64 off = 0; off < source.frames; off += exportBlockFrames)
    {
        const int asked = static_cast<int>(std::min<juce::int64>(source.frames - off, exportBlockFrames));
        const auto delivered = readBlock(source, off, asked, destinations.data());
        if (! delivered.has_value())
            return unreadableSource;
        const int n = *delivered;
        if (n == 0)
            break; // the source's audio ends where this block begins
        // Dither goes in before toLeftJustified rounds, so it spreads the rounding error of 16-bit
        // output; 24-bit and float output get none.
        if (isSixteenBit(options.format) && options.dither)
            ditherBlock(buffers, channels, n, random);
        bool written = false;
        if (bits == 0)
        {
            // Only the channel pointers are copied, into the const form writeFromFloatArrays
            // takes; the samples stay in buffers.
            std::vector<const float*> floats(destinations.begin(), destinations.end());
            written = out.writer->writeFromFloatArrays(floats.data(), channels, n);
        }
        else
        {
            // On this path bits is nonzero, so integers holds one array per channel.
            for (size_t c = 0; c < integers.size(); ++c)
                for (int i = 0; i < n; ++i)
                    integers[c][static_cast<size_t>(i)] = toLeftJustified(buffers[c][static_cast<size_t>(i)], bits);
            written = out.writer->write(integerPointers.data(), n);
        }
        // An error the stream recorded counts as a failure even when the writer reported success.
        if (! written || out.outcome->error != 0)
            return diskFull;
        // Progress is measured against the stated length: after two blocks of 16384 out of 40000
        // frames it reports 0.8192.
        if (! report(progress, static_cast<double>(off + n) / static_cast<double>(source.frames)))
            return cancelled;
        if (n < asked)
            break; // the source's audio ends here
    }
    out.writer.reset();  // completes the file, then flushes, syncs and closes the stream
    // Errors from completing, flushing or closing the file can only be seen here, after the reset.
    if (! out.outcome->succeeded())
        return diskFull;
    // RIFF INFO is appended to the closed, complete WAV file; FLAC and Ogg return without it.
    if (isWav(options.format))
        return appendRiffInfo(target, riffInfoFor(options.tags));
    return {};
}

bool sameRate(double ratio)
{
    // NaN and infinities never equal 1.0, so a non-finite ratio always counts as a different rate.
    if (! std::isfinite(ratio))
        return ratio == 1.0;
    const double difference = std::abs(ratio - 1.0);
    // The rates are equal when the ratio is within one rounding step of 1, scaled by the larger of
    // 1 and the ratio. 44100 / 44100 gives exactly 1 and passes straight through; 48000 / 44100
    // goes through the resampler.
    return difference <= DBL_MIN || difference <= std::max(1.0, std::abs(ratio)) * DBL_EPSILON;
}

// Turns float frames into interleaved 16-bit samples for the encoder, frame by frame and
// channel by channel (the order the dither draws its numbers in), and hands them on.
class EncoderFeed
{
public:
    EncoderFeed(Mp3Writer& encoder, int channelCount, bool withDither, juce::int64 total)
        : writer(encoder), channels(channelCount), dither(withDither), outFrames(total)
    {
    }

    juce::int64 written = 0;

    // The source ends sooner than it said: the file takes this many frames in all.
    void endAt(juce::int64 total) { outFrames = total; }

    juce::String write(const float* const* frames, int count)
    {
        // b is the count clamped to the frames still owed. Resampler output past the total, and
        // any call after endAt has shrunk it, writes nothing.
        const auto b = static_cast<int>(std::min<juce::int64>(outFrames - written, count));
        if (b < 1)
            return {};
        // samples grows to the largest block seen and is reused for later blocks.
        samples.resize(static_cast<size_t>(b * channels));
        for (int i = 0; i < b; ++i)
            for (int c = 0; c < channels; ++c)
                samples[static_cast<size_t>(i * channels + c)] = toSample(frames[c][i]);
        written += b;
        return writer.write(samples.data(), b);
    }

private:
    short toSample(float x)
    {
        double v = 0.0;
        // With dither the scale is 32767 plus noise of up to one step either way; without it the
        // scale is 32768, as toLeftJustified uses. Example without dither: 0.5 gives 16384.
        if (dither)
        {
            const float r1 = random.nextFloat();
            const float r2 = random.nextFloat();
            v = static_cast<double>(x) * 32767.0 + static_cast<double>(r1 - r2);
        }
        else
            v = static_cast<double>(x) * 32768.0;
        if (std::isnan(v))
            v = 0.0;
        return roundHalfAwayFromZero(std::clamp(v, -32768.0, 32767.0));
    }

    // What std::lround gives, without a library call per sample: inside the 16-bit range
    // the truncated value and the remainder are exact.
    static short roundHalfAwayFromZero(double v)
    {
        // Example: 2.5 truncates to 2 with rest 0.5 and becomes 3; -2.5 truncates to -2 with rest
        // -0.5 and becomes -3; -32768 has rest 0 and stays.
        const int whole = static_cast<int>(v);
        const double rest = v - whole;
        return static_cast<short>(whole + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0));
    }

    Mp3Writer& writer;
    int channels;
    bool dither;
    juce::int64 outFrames;
    // The same fixed seed as ditherBlock: each feed starts its own sequence, so repeated exports
    // of the same audio match.
    juce::Random random { ditherSeed };
    std::vector<short> samples;
};

juce::String writeMp3(const FrameSource& source, const juce::File& target, const SaveOptions& options,
                      const SaveProgress& progress)
{
    // The encoder's rate can differ from the source's; sameRate decides whether frames pass
    // straight through or go through the resampler.
    const int rate = mp3RateFor(source.sampleRate, options.format);
    const bool equal = sameRate(source.sampleRate / rate);
    Mp3Writer writer;
    if (auto error = writer.open(target, rate, source.channels,
                                 options.kbps, options.format == SaveFormat::aac ? Mp3Writer::aac : Mp3Writer::mp3);
        error.isNotEmpty())
        return error;

    // With equal rates one source frame is one output frame. Otherwise ExportResampler rounds:
    // 96000 source frames at 96000 Hz into 48000 Hz give 48000.
    const auto outFramesFor = [&](juce::int64 sourceFrames) {
        return equal ? sourceFrames : ExportResampler::outputFramesFor(sourceFrames, source.sampleRate, rate);
    };
    juce::int64 sourceFrames = source.frames;
    juce::int64 outFrames = outFramesFor(sourceFrames);
    EncoderFeed feed(writer, source.channels, options.dither, outFrames);
    std::unique_ptr<ExportResampler> resampler;
    if (! equal)
        resampler = std::make_unique<ExportResampler>(source.sampleRate, rate, source.channels);

    std::vector<std::vector<float>> buffers(static_cast<size_t>(source.channels), std::vector<float>(exportBlockFrames, 0.0f));
    std::vector<float*> destinations;
    for (auto& b : buffers)
        destinations.push_back(b.data());
    std::vector<const float*> outputs(static_cast<size_t>(source.channels));

    // The loop runs until the output total is written, not until the input is read. Once every
    // source block is in, further passes only drain the resampler.
    for (juce::int64 in = 0; feed.written < outFrames; in += exportBlockFrames)
    {
        juce::String error;
        if (in < sourceFrames)
        {
            const int asked = static_cast<int>(std::min<juce::int64>(sourceFrames - in, exportBlockFrames));
            const auto delivered = readBlock(source, in, asked, destinations.data());
            if (! delivered.has_value())
                return unreadableSource;
            const int n = *delivered;
            // After a short read the source length shrinks to the frames delivered, and the output
            // total follows it, so the feed stops there.
            if (n < asked)
            {
                // The source's audio ends here, and so does the file.
                sourceFrames = in + n;
                outFrames = outFramesFor(sourceFrames);
                feed.endAt(outFrames);
            }
            if (equal)
                error = feed.write(destinations.data(), n);
            else
            {
                // push returns only the frames its filter already has enough input for; the rest
                // comes out in later pushes or in the drain.
                const int made = resampler->push(destinations.data(), n);
                // The output pointers are fetched again after each push and drain, because
                // output(channel) is only valid until the next call.
                for (int c = 0; c < source.channels; ++c)
                    outputs[static_cast<size_t>(c)] = resampler->output(c);
                error = feed.write(outputs.data(), made);
            }
        }
        else
        {
            // Past the end of the source: what the resampler still holds.
            const int made = resampler != nullptr ? resampler->drain(outFrames) : 0;
            for (int c = 0; c < source.channels && resampler != nullptr; ++c)
                outputs[static_cast<size_t>(c)] = resampler->output(c);
            error = feed.write(outputs.data(), made);
            if (error.isEmpty() && feed.written < outFrames)
                return diskFull;  // cannot happen: the drain makes every frame left
        }
        if (error.isNotEmpty())
            return error;
        // The fraction is taken over the output total, with a divisor of at least 1, and is capped
        // at 1.
        if (! report(progress, std::min(static_cast<double>(feed.written) / static_cast<double>(std::max<juce::int64>(outFrames, 1)), 1.0)))
            return cancelled;
    }
    // finish completes the encoder's file, and its error text, if any, becomes the result.
    return writer.finish();
}

juce::String writeFileTags(const juce::File& file, const SaveOptions& options)
{
    // File-level tags go into the finished part file before it is renamed, so the target never
    // appears untagged.
    switch (options.format)
    {
        case SaveFormat::flac16:
        case SaveFormat::flac24: return writeFlacTags(file, options.tags);
        case SaveFormat::aac: return writeMp4Tags(file, options.tags);
        case SaveFormat::mp3: return writeId3(file, options.tags);
        default: return {};  // WAV and Ogg carry their tags already
    }
}

juce::String notInPlace(const juce::File& target)
{
    return "The file could not be put in place - is it open in another program? " + target.getFullPathName();
}

juce::String putInPlace(const juce::File& part, const juce::File& target)
{
    // A result of 0 from replaceFile means the part now has the target's name.
    return platform::replaceFile(part, target) == 0 ? juce::String() : notInPlace(target);
}

// The finished part file takes the target's name, or the first free name after it when a
// file of that name turned up while it was written.
juce::String putBesideOthers(const juce::File& part, const juce::File& target)
{
    constexpr int attempts = 100;
    auto name = target;
    // The target's own name is tried first. Each EEXIST asks freeName again, since other files can
    // appear meanwhile. Any other error, or 100 collisions in a row, gives up.
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        const int error = platform::renameNoReplace(part, name);
        if (error == 0)
        {
            platform::syncFile(name.getParentDirectory()); // so the new name survives a crash
            return {};
        }
        if (error != EEXIST)
            return notInPlace(name);
        name = freeName(target.getParentDirectory(), target.getFileNameWithoutExtension(), target.getFileExtension());
    }
    return notInPlace(target);
}
} // namespace

juce::String extensionFor(SaveFormat format)
{
    switch (format)
    {
        case SaveFormat::mp3: return ".mp3";
        case SaveFormat::ogg: return ".ogg";
        case SaveFormat::aac: return ".m4a";
        case SaveFormat::flac16:
        case SaveFormat::flac24: return ".flac";
        default: return ".wav";
    }
}

bool keepsAnySampleRate(SaveFormat format)
{
    return format != SaveFormat::mp3 && format != SaveFormat::aac;
}

juce::String describeFormat(const SaveOptions& options)
{
    const juce::String kbps(options.kbps);
    switch (options.format)
    {
        case SaveFormat::wav16: return "WAV 16-bit";
        case SaveFormat::wav24: return "WAV 24-bit";
        case SaveFormat::wav32Float: return "WAV 32-bit float";
        case SaveFormat::mp3: return "MP3 " + kbps + " kbps";
        case SaveFormat::ogg: return "OGG " + kbps + " kbps";
        case SaveFormat::aac: return "AAC " + kbps + " kbps";
        case SaveFormat::flac16: return "FLAC 16-bit";
        case SaveFormat::flac24: return "FLAC 24-bit";
    }
    return {};
}

int mp3RateFor(double sourceRate, SaveFormat format)
{
    // The rate is rounded to whole hertz; non-finite or huge rates become 0.
    const long s = std::isfinite(sourceRate) && std::abs(sourceRate) < 1e12 ? std::lround(sourceRate) : 0;
    if (s == 44100 || s == 48000)
        return static_cast<int>(s);
    if (s == 32000 && format != SaveFormat::aac)
        return 32000;
    // Other rates go to the family they divide into: 22050 or 88200 give 44100, while 96000 or
    // 16000 give 48000. For AAC, 32000 is no multiple of 11025 and gets 48000; 0 divides evenly
    // and gets 44100.
    return s % 11025 == 0 ? 44100 : 48000;
}

juce::String cancelledError()
{
    return cancelled;
}

juce::String encodeFrames(const FrameSource& source, const juce::File& target, const SaveOptions& options,
                          const SaveProgress& progress)
{
    // An empty source or an unsupported channel count stops here, before either writer creates a
    // file.
    if (source.frames < 1)
        return "There is nothing to write: no audio.";
    if (source.channels != 1 && source.channels != 2)
        return "Only mono and stereo can be written.";
    if (options.format == SaveFormat::mp3 || options.format == SaveFormat::aac)
        return writeMp3(source, target, options, progress);
    return writeThroughJuce(source, target, options, progress);
}

juce::String writeSafely(const FrameSource& source, const juce::File& target, const SaveOptions& options,
                         const SaveProgress& progress, Placement placement)
{
    // An empty source is refused before the folder is made or any file is touched.
    if (source.frames <= 0)
        return "There is nothing to save: the take is empty.";
    const auto folder = target.getParentDirectory();
    if (! folder.createDirectory())
        return "The folder could not be made: " + folder.getFullPathName();
    const auto part = target.getSiblingFile(target.getFileNameWithoutExtension() + ".wendloft-part"
                                            + target.getFileExtension());
    // A part file left by an earlier attempt is removed, because encodeFrames needs its target not
    // to exist.
    part.deleteFile();

    // Each step runs only while no error has occurred, in the order encode, tags, placement.
    auto error = encodeFrames(source, part, options, progress);
    if (error.isEmpty())
        error = writeFileTags(part, options);
    if (error.isEmpty())
        error = placement == Placement::replace ? putInPlace(part, target) : putBesideOthers(part, target);
    if (error.isNotEmpty())
        part.deleteFile();
    return error;
}

juce::String saveEdit(const Take& take, const EditState& edit, const juce::File& target, const SaveOptions& options,
                      const SaveProgress& progress)
{
    FrameSource source;
    source.sampleRate = take.sampleRate;
    source.channels = take.channels;
    // Source frame 0 is edit.trimIn, and the length is the trimmed range.
    source.frames = edit.trimOut - edit.trimIn;
    // take and edit are captured by reference; writeSafely finishes before saveEdit returns. This
    // read always reports success.
    source.read = [&take, &edit](juce::int64 start, int count, float* const* destination) {
        renderEdit(take, edit, edit.trimIn + start, count, destination, take.channels);
        return true;
    };
    return writeSafely(source, target, options, progress);
}

juce::String saveMix(const TapeState& tape, MixRenderer::Scope scope, int trackId, juce::Range<juce::int64> range,
                     const juce::File& target, const SaveOptions& options, const SaveProgress& progress,
                     Placement placement)
{
    constexpr int pieceFrames = 4096;
    // renderer and primed are held by shared pointers, so the by-value capture can change them
    // from inside the const call, and every copy of the std::function shares one renderer and one
    // flag.
    auto renderer = std::make_shared<MixRenderer>();
    double rate = tape.rate;
    if (scope == MixRenderer::Scope::take && ! tape.tracks.empty() && tape.tracks.front().take != nullptr)
        rate = tape.tracks.front().take->sampleRate;
    renderer->prepare(rate, pieceFrames);
    renderer->fitShifters(tape, scope, trackId);
    // Only the mix scope drops a master delay; the take and track scopes start at the range's
    // first frame.
    const int delay = scope == MixRenderer::Scope::mix ? renderer->getMasterDelay() : 0;

    auto primed = std::make_shared<bool>(false);
    FrameSource source;
    source.sampleRate = rate;
    source.channels = 2;
    source.frames = range.getLength();
    // Example: with a delay of 1000, the first call renders the range's first 1000 frames into
    // scratch buffers, and the file's first frame comes from range.start + 1000.
    source.read = [=, &tape](juce::int64 start, int count, float* const* destination) {
        if (! *primed)
        {
            // The master delay is rendered and dropped, so the file starts on time.
            std::vector<float> left(pieceFrames), right(pieceFrames);
            for (int done = 0; done < delay; done += pieceFrames)
                renderer->render(tape, scope, trackId, range.getStart() + done, std::min(pieceFrames, delay - done),
                                 left.data(), right.data());
            *primed = true;
        }
        // Chunks of pieceFrames keep each render within the block size that prepare was given; a
        // count of 10000 renders 4096, 4096 and 1808.
        for (int done = 0; done < count; done += pieceFrames)
            renderer->render(tape, scope, trackId, range.getStart() + delay + start + done, std::min(pieceFrames, count - done),
                             destination[0] + done, destination[1] + done);
        return true;
    };
    return writeSafely(source, target, options, progress, placement);
}
} // namespace wendloft
