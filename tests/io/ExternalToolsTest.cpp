// The ffmpeg decode the save tests read files back with: a file it cannot decode fails the
// test that asked, naming the file, and gives no samples, instead of ending the test program.
#include "support/ExternalTools.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace wendloft
{
namespace
{
TEST(FfmpegDecode, AFileThatCannotBeDecodedFailsTheTestAndGivesNoSamples)
{
    const test::ScratchFolder scratch;
    const auto notAudio = scratch.file("not audio.wav");
    ASSERT_TRUE(notAudio.replaceWithText("no sound in here"));
    std::vector<float> floats { 1.0f };
    std::vector<int> integers { 1 };
    EXPECT_NONFATAL_FAILURE(floats = testing::decodeToFloat(notAudio), "not audio.wav");
    EXPECT_NONFATAL_FAILURE(integers = testing::decodeToInt32(notAudio), "not audio.wav");
    EXPECT_TRUE(floats.empty());
    EXPECT_TRUE(integers.empty());
}
} // namespace
} // namespace wendloft
