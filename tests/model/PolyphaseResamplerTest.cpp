#include "model/Mixer.h"
#include "model/PolyphaseResampler.h"
#include "support/TapeFixtures.h"
#include "support/ToneFrequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace wendloft
{
namespace
{
using test::decibels;
using test::rms;

constexpr int latency = PolyphaseResampler::latency;

std::vector<float> sineFrames(double hz, double rate, size_t frames, float level)
{
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return x;
}

// A mono signal through the resampler (both channels carry it) the way a clip voice feeds
// it: the history in front, a few frames more than the block needs, the padding after, and
// what the resampler has not reached carried to the next block.
struct Run
{
    std::vector<float> output;
    int64_t consumed = 0;
};

// One stream fed block by block, with the widened kernels of the thread it renders on.
class Stream
{
public:
    Stream(const std::vector<float>& source, double streamRatio, size_t outputFrames)
        : input(source), ratio(streamRatio)
    {
        resampler.prepare(*PolyphaseFilter::forSlowing());
        resampler.reset(ratio);
        run.output.resize(outputFrames);
        right.resize(outputFrames);
    }

    bool done() const { return made == run.output.size(); }

    void step(int block, StretchedRows& stretchedRows)
    {
        const int frames = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), run.output.size() - made));
        const auto need = static_cast<size_t>(std::ceil(frames * ratio) + 4.0) + history;
        while (buffer.size() < need)
            buffer.push_back(read < input.size() ? input[read++] : 0.0f);
        const int available = static_cast<int>(buffer.size()) - history;
        buffer.resize(buffer.size() + PolyphaseResampler::padFrames, 0.0f);
        const float* in[2] = { buffer.data() + history, buffer.data() + history };
        float* out[2] = { run.output.data() + made, right.data() + made };
        const int taken = resampler.process(in, available, out, frames, stretchedRows);
        buffer.resize(static_cast<size_t>(history + available));
        buffer.erase(buffer.begin(), buffer.begin() + taken);
        run.consumed += taken;
        made += static_cast<size_t>(frames);
    }

    Run run;

private:
    static constexpr int history = PolyphaseResampler::historyFrames;
    const std::vector<float>& input;
    double ratio;
    PolyphaseResampler resampler;
    std::vector<float> buffer = std::vector<float>(history, 0.0f);
    std::vector<float> right;
    size_t read = 0, made = 0;
};

StretchedRows preparedRows()
{
    const auto& filter = *PolyphaseFilter::forSlowing();
    StretchedRows rows;
    rows.prepare(filter, PolyphaseResampler::widestStretchFor(filter));
    return rows;
}

Run resample(const std::vector<float>& input, double ratio, size_t outputFrames, const std::vector<int>& blocks)
{
    auto stretchedRows = preparedRows();
    Stream stream(input, ratio, outputFrames);
    for (size_t b = 0; ! stream.done(); ++b)
        stream.step(blocks[b % blocks.size()], stretchedRows);
    return stream.run;
}

struct RatePair
{
    double source, target;
};
constexpr RatePair ratePairs[] = { { 44100, 48000 }, { 48000, 44100 }, { 96000, 48000 }, { 22050, 48000 },
                                   { 32000, 44100 }, { 44100 * 0.9f, 48000 }, { 48000 * 1.3f, 48000 } };
} // namespace

// Output frame j is the input at frame j x ratio - latency: a sine keeps its frequency, its
// level and its phase, at exact and blended rows alike and with the kernel stretched.
TEST(PolyphaseResampler, ASineKeepsItsFrequencyLevelAndPlace)
{
    for (const auto& pair : ratePairs)
    {
        SCOPED_TRACE(testing::Message() << pair.source << " -> " << pair.target);
        const double ratio = pair.source / pair.target;
        const auto input = sineFrames(1000.0, pair.source, static_cast<size_t>(pair.source), 0.5f);
        const auto outputFrames = static_cast<size_t>(pair.target * 0.9);
        const auto run = resample(input, ratio, outputFrames, { 512 });
        EXPECT_NEAR(test::toneFrequency(run.output, 1000, outputFrames, pair.target), 1000.0, 0.05);
        std::vector<float> difference(outputFrames, 0.0f);
        for (size_t j = 1000; j < outputFrames; ++j)
        {
            const double at = static_cast<double>(j) * ratio - latency;
            difference[j] = run.output[j] - 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * at / pair.source));
        }
        EXPECT_LT(decibels(rms(difference, 1000, outputFrames) / (0.5 / std::sqrt(2.0))), -80.0);
    }
}

TEST(PolyphaseResampler, RejectsWhatWouldFoldBackBelowTheNewNyquistFrequency)
{
    const struct
    {
        double source, target, hz;
    } cases[] = { { 96000, 48000, 30000 }, { 96000, 48000, 40000 }, { 48000, 44100, 23000 }, { 88200, 48000, 30000 } };
    for (const auto& c : cases)
    {
        const auto input = sineFrames(c.hz, c.source, static_cast<size_t>(c.source), 0.9f);
        const auto run = resample(input, c.source / c.target, static_cast<size_t>(c.target * 0.9), { 480 });
        EXPECT_LT(decibels(rms(run.output, 1000, run.output.size()) / rms(input, 1000, input.size())), -90.0)
            << c.source << " -> " << c.target << " at " << c.hz << " Hz";
    }
    // Going up, the image of an 18 kHz tone at 44.1 kHz (26.1 kHz) must not fold back to
    // 21.9 kHz at 48 kHz: the output holds the tone alone.
    const auto input = sineFrames(18000.0, 44100, 44100, 0.9f);
    const auto run = resample(input, 44100.0 / 48000.0, 40000, { 512 });
    EXPECT_NEAR(test::toneLevel(run.output, 1000, 40000, 18000.0, 48000.0), 0.9, 0.01);
    EXPECT_LT(test::toneLevel(run.output, 1000, 40000, 21900.0, 48000.0), 1e-4);
}

// Over one second of output the stream takes one second of input, to the frame: it runs
// without drift on the rows of a rational ratio.
TEST(PolyphaseResampler, TakesExactlyTheInputItsOutputSpans)
{
    const struct
    {
        double source, target;
    } cases[] = { { 44100, 48000 }, { 48000, 44100 }, { 96000, 48000 }, { 8000, 48000 } };
    for (const auto& c : cases)
    {
        const auto input = sineFrames(500.0, c.source, static_cast<size_t>(c.source) * 2, 0.5f);
        const auto seconds = resample(input, c.source / c.target, static_cast<size_t>(c.target) * 2, { 441, 1024, 37 });
        EXPECT_EQ(seconds.consumed, static_cast<int64_t>(c.source) * 2) << c.source << " -> " << c.target;
    }
}

TEST(PolyphaseResampler, AtRatioOneThePassageIsBitExactBehindTheLookAhead)
{
    std::vector<float> input(5000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(i % 97) * 0.01f - 0.4f;
    const auto run = resample(input, 1.0, 4000, { 300, 7 });
    for (size_t j = 0; j < 4000; ++j)
        ASSERT_EQ(run.output[j], j < latency ? 0.0f : input[j - latency]) << j;
    EXPECT_EQ(run.consumed, 4000);
}

TEST(PolyphaseResampler, OutputDoesNotDependOnTheBlockSizes)
{
    const auto input = sineFrames(3000.0, 44100, 60000, 0.7f);
    for (const auto& pair : ratePairs)
    {
        const double ratio = pair.source / pair.target;
        const auto whole = resample(input, ratio, 30000, { 30000 });
        for (const auto& blocks : { std::vector<int> { 1 }, std::vector<int> { 512 }, std::vector<int> { 441, 13, 1024, 2 } })
        {
            const auto cut = resample(input, ratio, 30000, blocks);
            ASSERT_EQ(cut.output, whole.output) << pair.source << " -> " << pair.target << " in blocks of " << blocks[0];
        }
    }
}

// Streams faster than 1 on one thread share its widened kernels; more speeds than it keeps
// kernels for, taking turns block by block, each sound as they do alone.
TEST(PolyphaseResampler, StreamsSharingWidenedKernelsSoundAsAlone)
{
    const auto input = sineFrames(2500.0, 48000, 20000, 0.6f);
    const double ratios[] = { 1.05, 1.1, 1.2, 1.3, 1.45, 1.6, 1.1 };
    std::vector<Stream> streams;
    for (double ratio : ratios)
        streams.emplace_back(input, ratio, 8000);
    auto shared = preparedRows();
    while (! streams[0].done())
        for (auto& stream : streams)
            stream.step(333, shared);
    for (size_t k = 0; k < streams.size(); ++k)
        EXPECT_EQ(streams[k].run.output, resample(input, ratios[k], 8000, { 333 }).output) << "ratio " << ratios[k];
}

// In the renderer: a 44.1 kHz clip on a 48 kHz tape renders the same whatever the blocks
// it is asked for, and one second of take fills one second of tape, the sound starting on
// its frame (the look-ahead is taken out).
TEST(PolyphaseResampler, AClipVoiceRendersTheSameInAnyBlocksAndOnTime)
{
    const TapeState tape = test::tapeWith({ test::clipOf(test::sineTake(44100.0, 1000.0, 44100), 2000) });
    auto render = [&](std::vector<int> blocks) {
        MixRenderer renderer;
        renderer.prepare(48000.0, 2048);
        std::vector<float> left(52000), right(52000);
        for (size_t done = 0, b = 0; done < left.size(); ++b)
        {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(blocks[b % blocks.size()]), left.size() - done));
            renderer.render(tape, MixRenderer::Scope::track, 1, static_cast<int64_t>(done), n, left.data() + done,
                            right.data() + done);
            done += static_cast<size_t>(n);
        }
        return left;
    };
    const auto steady = render({ 512 });
    EXPECT_EQ(render({ 441, 1, 2048, 100 }), steady);
    // Silent until the kernel's reach (its half width, about 60 frames here) before the clip.
    for (size_t i = 0; i < 1930; ++i)
        ASSERT_EQ(steady[i], 0.0f) << i;
    // Output frame t carries edit frame floor((0 - offset) x ratio) + t x ratio: the stream
    // starts on the whole frame at or before the tape's first frame.
    const double ratio = 44100.0 / 48000.0;
    const double first = std::floor(-2000.0 * ratio);
    for (size_t i = 2100; i < 49900; ++i)
    {
        const double edit = first + static_cast<double>(i) * ratio;
        ASSERT_NEAR(steady[i], 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * edit / 44100.0), 1e-4) << i;
    }
    EXPECT_LT(std::abs(steady[50100]), 1e-4f);
}
} // namespace wendloft
