// Later start requests over the per-user socket: only existing files pass, the socket is the
// user's alone, and a socket left behind by a program that died is taken over.
#include "platform/StartRequestSocket.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace wendloft::platform
{
namespace
{
class StartRequestSocketTest : public testing::Test
{
protected:
    StartRequestSocketTest()
    {
        EXPECT_TRUE(runtime.createDirectory());
        chmod(runtime.getFullPathName().toRawUTF8(), 0700);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            oldRuntime = old;
        setenv("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    }

    ~StartRequestSocketTest() override
    {
        if (oldRuntime)
            setenv("XDG_RUNTIME_DIR", oldRuntime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    std::function<void(const juce::StringArray&)> recorder()
    {
        return [this](const juce::StringArray& files) {
            const std::scoped_lock lock(mutex);
            requests.push_back(files);
        };
    }

    std::vector<juce::StringArray> takeRequests()
    {
        const std::scoped_lock lock(mutex);
        return std::exchange(requests, {});
    }

    test::ScratchFolder scratch;
    const juce::File runtime = scratch.file("runtime");
    std::optional<std::string> oldRuntime;
    std::mutex mutex;
    std::vector<juce::StringArray> requests;
};

TEST_F(StartRequestSocketTest, OnlyExistingFilesAreHandedOnInOrder)
{
    const auto first = scratch.file("first take.wav");
    const auto second = scratch.file("tape; $(x).wendloft");
    ASSERT_TRUE(first.replaceWithText("x"));
    ASSERT_TRUE(second.replaceWithText("x"));
    StartRequestListener listener(recorder());
    ASSERT_TRUE(listener.isListening());

    ASSERT_TRUE(sendStartRequest({ first.getFullPathName(), "/no/such/file.wav", scratch.folder.getFullPathName(),
                                   "relative.wav", second.getFullPathName() }));
    const auto got = takeRequests();
    ASSERT_EQ(got.size(), 1u);
    juce::StringArray expected;
    expected.add(first.getFullPathName());
    expected.add(second.getFullPathName());
    EXPECT_EQ(got[0], expected);

    // A request with nothing that exists is answered and hands nothing on.
    EXPECT_TRUE(sendStartRequest({ "/no/such/file.wav" }));
    EXPECT_TRUE(takeRequests().empty());
}

// A client of the listener that sends its request a byte at a time, each byte well inside
// any wait for the next one, until it is stopped, its connection is closed or its budget runs
// out (`outOfTime`).
class TricklingClient
{
public:
    TricklingClient(const juce::File& socketFile, int budgetMs)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketFile.getFullPathName().toRawUTF8());
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        sender = std::thread([this, budgetMs] {
            const auto end = juce::Time::getMillisecondCounter() + (uint32_t) budgetMs;
            while (! stop && ::send(fd, "/", 1, MSG_NOSIGNAL) == 1)
            {
                if (juce::Time::getMillisecondCounter() >= end)
                {
                    outOfTime = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }

    ~TricklingClient()
    {
        stopSending();
        ::close(fd);
    }

    // What the listener answered once it let go of the connection: "" when it closed it
    // without an answer.
    std::string answer()
    {
        stopSending();
        std::string got;
        char byte = 0;
        while (::recv(fd, &byte, 1, 0) == 1)
            got += byte;
        return got;
    }

    bool connected = false;
    std::atomic<bool> outOfTime { false };

private:
    void stopSending()
    {
        stop = true;
        if (sender.joinable())
            sender.join();
    }

    int fd = -1;
    std::atomic<bool> stop { false };
    std::thread sender;
};

TEST_F(StartRequestSocketTest, ARequestThatTricklesInIsDroppedAndTheNextIsAnswered)
{
    const auto file = scratch.file("take.wav");
    ASSERT_TRUE(file.replaceWithText("x"));
    StartRequestListener listener(recorder());
    ASSERT_TRUE(listener.isListening());

    // Connected first, so the listener reads it first; it would trickle for longer than a
    // later start waits for its answer.
    TricklingClient slow(runtime.getChildFile("wendloft.socket"), 8000);
    ASSERT_TRUE(slow.connected);
    EXPECT_TRUE(sendStartRequest({ file.getFullPathName() })) << "the later start was not answered";
    EXPECT_EQ(slow.answer(), "") << "the trickling request is cut off unanswered";
    const auto got = takeRequests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], juce::StringArray(file.getFullPathName()));
}

TEST_F(StartRequestSocketTest, TheListenerStopsAtOnceInTheMiddleOfARequest)
{
    auto listener = std::make_unique<StartRequestListener>(recorder());
    ASSERT_TRUE(listener->isListening());
    // The budget is shorter than any wait the listener allows a request, so only a listener
    // that stops at once goes while the client still trickles.
    TricklingClient slow(runtime.getChildFile("wendloft.socket"), 1800);
    ASSERT_TRUE(slow.connected);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the listener is reading it
    listener.reset();
    EXPECT_FALSE(slow.outOfTime) << "stopping the listener waited for the request";
    EXPECT_EQ(slow.answer(), "");
    EXPECT_TRUE(takeRequests().empty());
}

TEST_F(StartRequestSocketTest, TheSocketIsTheUsersAloneAndGoesWithTheListener)
{
    const auto socket = runtime.getChildFile("wendloft.socket");
    {
        StartRequestListener listener(recorder());
        ASSERT_TRUE(listener.isListening());
        struct stat info {};
        ASSERT_EQ(stat(socket.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // A second listener leaves the live one alone.
        StartRequestListener second(recorder());
        EXPECT_FALSE(second.isListening());
    }
    EXPECT_FALSE(socket.exists());
    EXPECT_FALSE(sendStartRequest({ scratch.folder.getFullPathName() }));
}

TEST_F(StartRequestSocketTest, ASocketLeftByADeadProgramIsTakenOver)
{
    const auto socket = runtime.getChildFile("wendloft.socket");
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.getFullPathName().toRawUTF8());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd); // bound, never listened on: nobody answers there
    }
    ASSERT_TRUE(socket.exists());
    EXPECT_FALSE(sendStartRequest({ scratch.folder.getFullPathName() }));
    StartRequestListener listener(recorder());
    EXPECT_TRUE(listener.isListening());
}

TEST_F(StartRequestSocketTest, NothingIsTouchedWhereTheRuntimeFolderIsNotPrivate)
{
    const auto socket = runtime.getChildFile("wendloft.socket");
    ASSERT_TRUE(socket.replaceWithText("not a socket"));
    {
        StartRequestListener listener(recorder());
        EXPECT_FALSE(listener.isListening());
    }
    EXPECT_EQ(socket.loadFileAsString(), "not a socket");

    ASSERT_TRUE(socket.deleteFile());
    chmod(runtime.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ(startRequestSocketFile(), juce::File());
    StartRequestListener open(recorder());
    EXPECT_FALSE(open.isListening());
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(startRequestSocketFile(), juce::File());
}
} // namespace
} // namespace wendloft::platform
