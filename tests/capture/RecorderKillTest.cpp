// A recording process killed outright leaves a take file that opens with all but about the
// last second of what it recorded.
#include "RecorderTestSupport.h"
#include "SoundServerSupport.h"
#include "support/SteadyTap.h"

#include <thread>

namespace wendloft::test
{
namespace
{
constexpr const char* takeVariable = "WENDLOFT_KILLED_TAKE";
} // namespace

// Run only as the child of the test below: records until it is killed.
TEST(RecorderKill, DISABLED_RecordsUntilKilled)
{
    const char* path = std::getenv(takeVariable);
    ASSERT_NE(path, nullptr);
    LoopbackRecorder recorder;
    recorder.makeTap = [](const RecordSource&) { return std::make_unique<SteadyTap>(0.25f); };
    RecordSource source;
    source.kind = RecordSource::everything;
    ASSERT_EQ(recorder.start(source, juce::File(path), false, {}, 0), "");
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(RecorderKill, AKilledRecordingLeavesAPlayableTakeFile)
{
    ScratchFolder scratch;
    const auto take = scratch.folder.getChildFile("Take killed.wav");
    setenv(takeVariable, take.getFullPathName().toRawUTF8(), 1);
    // The child's own scratch home goes inside ours, so nothing is left behind.
    const auto previousTmp = juce::SystemStats::getEnvironmentVariable("TMPDIR", {});
    setenv("TMPDIR", scratch.folder.getFullPathName().toRawUTF8(), 1);
    const std::string self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString();
    ChildProgram child({ self, "--gtest_also_run_disabled_tests", "--gtest_filter=RecorderKill.DISABLED_RecordsUntilKilled" });
    if (previousTmp.isEmpty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", previousTmp.toRawUTF8(), 1);
    unsetenv(takeVariable);
    ASSERT_TRUE(child.started());

    for (int i = 0; i < 500 && !take.existsAsFile(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(take.existsAsFile()) << "the recording never began";
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    child.end(SIGKILL);
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    const auto contents = readWav(take);
    ASSERT_TRUE(contents.opened);
    const double seconds = static_cast<double>(contents.frames) / 48000.0;
    EXPECT_GT(seconds, recorded - 1.5) << "the header was not kept up to date";
    EXPECT_LE(seconds, recorded + 0.3);
    ASSERT_GT(contents.frames, 0);
    EXPECT_EQ(contents.samples[0][static_cast<size_t>(contents.frames - 1)], 0.25f);
}
} // namespace wendloft::test
