// The lock two Wendlofts take before writing a shared file: one holder at a time (two holders
// in one process too), a waiter that gives up in time, a lock file that is not a regular
// file never opened, and each failure saying why.
#include "platform/FileLock.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>

namespace wendloft::platform
{
namespace
{
TEST(FileLock, OneHolderAtATimeAndAWaiterGivesUpOrGetsItWhenFreed)
{
    test::ScratchFolder scratch;
    const auto lockFile = scratch.file("shared.lock");
    auto first = std::make_unique<FileLock>(lockFile, 0);
    ASSERT_TRUE(first->isLocked());
    EXPECT_TRUE(lockFile.existsAsFile());

    EXPECT_FALSE(FileLock(lockFile, 20).isLocked()) << "held by the first";
    EXPECT_EQ(FileLock(lockFile, 0).whyNotLocked(), ETIMEDOUT) << "held by another, not broken";
    EXPECT_EQ(first->whyNotLocked(), 0);

    auto waiter = std::async(std::launch::async, [&lockFile] { return FileLock(lockFile, 10000).isLocked(); });
    first.reset();
    EXPECT_TRUE(waiter.get());
    EXPECT_TRUE(FileLock(lockFile, 0).isLocked()) << "each holder let it go";
}

TEST(FileLock, ALockFileThatIsNotARegularFileIsNeverOpened)
{
    test::ScratchFolder scratch;
    const auto target = scratch.file("elsewhere");
    const auto link = scratch.file("link.lock");
    ASSERT_EQ(::symlink(target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    const FileLock throughLink(link, 0);
    EXPECT_FALSE(throughLink.isLocked());
    EXPECT_EQ(throughLink.whyNotLocked(), ELOOP);
    EXPECT_FALSE(target.exists()) << "nothing made through the link";

    const auto pipe = scratch.file("pipe.lock");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const FileLock onPipe(pipe, 0);
    EXPECT_FALSE(onPipe.isLocked());
    EXPECT_EQ(onPipe.whyNotLocked(), ENOLCK);

    const FileLock nowhere(scratch.file("no folder").getChildFile("x.lock"), 0);
    EXPECT_FALSE(nowhere.isLocked());
    EXPECT_EQ(nowhere.whyNotLocked(), ENOENT) << "a failure that lasts, told from one that passes";
}
} // namespace
} // namespace wendloft::platform
