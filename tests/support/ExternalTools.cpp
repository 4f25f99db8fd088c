/*
 * Runs outside programs through test::runProcess and turns their output into values a test can
 * check: ffprobe JSON, raw ffmpeg samples and a mutagen script's JSON. Each helper records gtest
 * failures for a failed start, a timeout, a non-zero exit or output that does not parse. It still
 * returns what it got, so the test carries on with empty data.
 */
#include "support/ExternalTools.h"

#include "support/MediaTools.h"

#include <gtest/gtest.h>

#include <cstring>

namespace wendloft::testing
{
ToolRun runTool(const juce::StringArray& arguments, int timeoutMs, bool withErrors)
{
    auto run = test::runProcess(arguments, timeoutMs, withErrors);
    if (! run.started)
        ADD_FAILURE() << "Could not start " << arguments[0] << " - is it installed (scripts/packages.txt)?";
    else if (run.timedOut)
        ADD_FAILURE() << arguments[0] << " did not finish in time";
    return run;
}

juce::var probe(const juce::File& file)
{
    const auto run = runTool({ "ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                               file.getFullPathName() },
                             120000, false);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const auto parsed = juce::JSON::parse(run.output);
    EXPECT_TRUE(parsed.isObject()) << run.output;
    return parsed;
}

namespace
{
// The samples of a raw decode; none when ffmpeg could not decode the file (its failure is
// reported) or the file holds no audio.
template <typename Sample>
std::vector<Sample> decodeRaw(const juce::File& file, const char* format, const char* codec)
{
    juce::String output;
    const auto data = test::decodeRaw(file, { "-f", format, "-c:a", codec }, &output);
    EXPECT_TRUE(data.has_value()) << output;
    if (! data.has_value() || data->getSize() < sizeof(Sample))
        return {};
    // A trailing partial sample is dropped: 10 bytes of 4-byte ints give 2 samples. memcpy copies
    // them without relying on the buffer's alignment.
    std::vector<Sample> samples(data->getSize() / sizeof(Sample));
    std::memcpy(samples.data(), data->getData(), samples.size() * sizeof(Sample));
    return samples;
}
} // namespace

std::vector<int> decodeToInt32(const juce::File& file)
{
    return decodeRaw<int>(file, "s32le", "pcm_s32le");
}

std::vector<float> decodeToFloat(const juce::File& file)
{
    return decodeRaw<float>(file, "f32le", "pcm_f32le");
}

juce::var mutagen(const juce::File& file, const juce::String& script)
{
    // With -c, the arguments after the script become sys.argv[1:], so the file path is
    // sys.argv[1].
    const auto run = runTool({ "/usr/bin/python3", "-c", script, file.getFullPathName() });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const auto parsed = juce::JSON::parse(run.output);
    EXPECT_TRUE(parsed.isObject()) << run.output;
    return parsed;
}
} // namespace wendloft::testing
