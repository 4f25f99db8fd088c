// Later start requests over the per-user socket: only existing files pass, the socket is the
// user's alone, a socket left behind by a program that died is taken over, one window holds
// the name however many starts come at once, the files of a start are opened once (also by a
// window that quits meanwhile), and a listener that cannot go on lets the name go at once.
#include "platform/StartRequestSocket.h"

#include "platform/FileLock.h"
#include "support/ScratchFolder.h"
#include "support/ThreadsRefused.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <latch>
#include <linux/sockios.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <sys/ioctl.h>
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

    // A window that opens the files of every request it is handed, there and then.
    StartRequestListener::RequestHandler recorder()
    {
        return [this](std::shared_ptr<StartRequest> request) {
            if (! request->accept())
                return;
            const std::scoped_lock lock(mutex);
            requests.push_back(request->getFiles());
            handedOn.notify_all();
        };
    }

    // A window opens a request's files just after its answer has gone, so a start may hear its
    // answer first: this waits (up to 10 s) for `atLeast` requests to be opened.
    std::vector<juce::StringArray> takeRequests(size_t atLeast = 0)
    {
        std::unique_lock lock(mutex);
        handedOn.wait_for(lock, std::chrono::seconds(10), [&] { return requests.size() >= atLeast; });
        return std::exchange(requests, {});
    }

    // A file of its own for each of `count` starts.
    juce::StringArray startFiles(int count)
    {
        juce::StringArray paths;
        for (int i = 0; i < count; ++i)
        {
            const auto file = scratch.file("take " + juce::String(i) + ".wav");
            EXPECT_TRUE(file.replaceWithText("x"));
            paths.add(file.getFullPathName());
        }
        return paths;
    }

    test::ScratchFolder scratch;
    const juce::File runtime = scratch.file("runtime");
    const juce::File socketFile = runtime.getChildFile("wendloft.socket");
    std::optional<std::string> oldRuntime;
    std::mutex mutex;
    std::condition_variable handedOn;
    std::vector<juce::StringArray> requests;
};

TEST_F(StartRequestSocketTest, OnlyExistingFilesAreHandedOnInOrder)
{
    const auto first = scratch.file("first take.wav");
    const auto second = scratch.file("tape; $(x).wendloft");
    ASSERT_TRUE(first.replaceWithText("x"));
    ASSERT_TRUE(second.replaceWithText("x"));
    auto listener = std::make_unique<StartRequestListener>(recorder());
    ASSERT_TRUE(listener->isListening());

    ASSERT_TRUE(sendStartRequest({ first.getFullPathName(), "/no/such/file.wav", scratch.folder.getFullPathName(),
                                   "relative.wav", second.getFullPathName() }));
    const auto got = takeRequests(1);
    ASSERT_EQ(got.size(), 1u);
    juce::StringArray expected;
    expected.add(first.getFullPathName());
    expected.add(second.getFullPathName());
    EXPECT_EQ(got[0], expected);

    // A request with nothing that exists is answered and hands nothing on.
    EXPECT_TRUE(sendStartRequest({ "/no/such/file.wav" }));
    listener.reset(); // it has handed on all it will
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
    const auto got = takeRequests(1);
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

TEST_F(StartRequestSocketTest, AListenerRefusedItsThreadLetsTheNameGoAndSaysSo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::refuseNewThreads();
            juce::String seen;
            {
                const StartRequestListener listener(recorder());
                // A later start finds the name free at once: no socket, no lock held.
                const FileLock name(socketFile.getSiblingFile("wendloft.socket.lock"), 0);
                seen << "listening " << (int) listener.isListening() << "|socket " << (int) socketFile.exists()
                     << "|name free " << (int) name.isLocked() << "|said: " << listener.failure();
            }
            std::fprintf(stderr, "%s\n", seen.toRawUTF8());
            scratch.folder.deleteRecursively();
            test::endCopyOfTestProgram(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::HasSubstr("listening 0|socket 0|name free 1|said: Wendloft can't listen for files you open later - "
                             "your computer is out of resources, so each one opens a window of its own.\n"));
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

// A connection to the socket made by hand, as a start of the program makes it.
int connectByHand(const juce::File& socketFile, int flags = 0)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketFile.getFullPathName().toRawUTF8());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(StartRequestSocketTest, StartsAtOnceEndInOneWindowThatGetsEveryOtherFileOnce)
{
    constexpr int starts = 12;
    const auto files = startFiles(starts);
    std::mutex windowsMutex;
    // A start that does not hand its file over opens a window with it.
    std::vector<std::unique_ptr<StartRequestListener>> windows;
    juce::StringArray openedByTheirOwnWindow;
    std::latch together(starts);
    std::vector<std::thread> threads;
    for (int i = 0; i < starts; ++i)
        threads.emplace_back([&, i] {
            together.arrive_and_wait();
            auto start = std::make_unique<StartRequestListener>(recorder(), juce::StringArray(files[i]));
            if (start->handedOver())
                return;
            const std::scoped_lock lock(windowsMutex);
            openedByTheirOwnWindow.add(files[i]);
            windows.push_back(std::move(start));
        });
    for (auto& thread : threads)
        thread.join();

    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(windows[0]->isListening());
    windows.clear(); // its listener has handed on everything it answered by the time it has gone
    auto opened = openedByTheirOwnWindow;
    for (const auto& request : takeRequests())
        opened.addArray(request);
    opened.sort(false);
    auto expected = files;
    expected.sort(false);
    EXPECT_EQ(opened, expected) << "every file opens once";
}

TEST_F(StartRequestSocketTest, ARequestWhoseStartHasGivenUpIsNotHandedOn)
{
    const auto files = startFiles(2);
    auto listener = std::make_unique<StartRequestListener>(recorder());
    ASSERT_TRUE(listener->isListening());

    // A start that gave up on its answer before the window read its request: it shut its
    // reading side, and only then did its request end.
    const int gaveUp = connectByHand(socketFile);
    ASSERT_GE(gaveUp, 0);
    ASSERT_EQ(::shutdown(gaveUp, SHUT_RD), 0);
    const auto request = files[0] + juce::String::charToString(0);
    ASSERT_EQ(::send(gaveUp, request.toRawUTF8(), request.getNumBytesAsUTF8(), MSG_NOSIGNAL),
              (ssize_t) request.getNumBytesAsUTF8());
    ASSERT_EQ(::shutdown(gaveUp, SHUT_WR), 0);
    // The window has read it once nothing of it waits in the socket any more.
    int unread = 1;
    for (int tries = 0; tries < 1000 && unread > 0; ++tries)
    {
        ASSERT_EQ(::ioctl(gaveUp, SIOCOUTQ, &unread), 0);
        if (unread > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(unread, 0) << "the window did not read the request";

    // The next start comes after it and is answered.
    EXPECT_TRUE(sendStartRequest({ files[1] }));
    ::close(gaveUp);
    listener.reset(); // it has handed on all it will
    const auto got = takeRequests();
    ASSERT_EQ(got.size(), 1u) << "the request of the start that gave up was handed on";
    EXPECT_EQ(got[0], juce::StringArray(files[1]));
}

// The window's message loop, held by the test: requests wait in it for their turn.
class HeldMessageLoop
{
public:
    StartRequestListener::RequestHandler handler()
    {
        return [this](std::shared_ptr<StartRequest> request) {
            const std::scoped_lock lock(mutex);
            waiting.push_back(std::move(request));
            arrived.notify_all();
        };
    }

    // Waits (up to 10 s) for a request and takes what waits.
    std::vector<std::shared_ptr<StartRequest>> takeWaiting()
    {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(10), [this] { return ! waiting.empty(); });
        return std::exchange(waiting, {});
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::shared_ptr<StartRequest>> waiting;
};

TEST_F(StartRequestSocketTest, AStartHandingAFileOverWhileTheWindowQuitsHasItOpenedOnce)
{
    enum class Turn
    {
        beforeTheQuit,      // the window opens the file and stays
        onceTheQuitBegan,   // the window has stopped listening, and its loop runs on to the quit
        never               // the loop ends first
    };
    struct Case
    {
        const char* what;
        Turn turn;
    };
    const Case cases[] = {
        { "its turn comes before the quit", Turn::beforeTheQuit },
        { "its turn comes once the quit has begun", Turn::onceTheQuitBegan },
        { "the loop ends first", Turn::never },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto files = startFiles(1);
        HeldMessageLoop loop;
        auto window = std::make_unique<StartRequestListener>(loop.handler());
        ASSERT_TRUE(window->isListening());
        std::unique_ptr<StartRequestListener> start;
        std::thread starting([&] { start = std::make_unique<StartRequestListener>(recorder(), files); });
        auto waiting = loop.takeWaiting();
        EXPECT_EQ(waiting.size(), 1u) << "the request did not reach the message loop";

        // The window stops listening as its quit begins. A request whose turn comes after that
        // is declined: the window is about to close, and would take the file with it.
        bool openedByTheWindow = false;
        if (c.turn == Turn::beforeTheQuit)
            for (const auto& request : waiting)
                openedByTheWindow = request->accept();
        window.reset();
        if (c.turn == Turn::onceTheQuitBegan)
            for (const auto& request : waiting)
                openedByTheWindow = request->accept();
        waiting.clear();
        starting.join();

        EXPECT_EQ(openedByTheWindow, c.turn == Turn::beforeTheQuit);
        EXPECT_EQ(start->handedOver(), openedByTheWindow) << "the file is opened by neither or by both";
        // A start whose file the window did not open takes the name and opens a window with it.
        EXPECT_EQ(start->isListening(), ! openedByTheWindow);
    }
}

// While it is held, the listeners made check handed paths as on a stalled network folder: the
// check does not return until the test releases it, or gives up after `giveUpMs`.
class HeldFileCheck
{
public:
    static constexpr int giveUpMs = 15000;

    HeldFileCheck() : previous(std::exchange(StartRequestListener::fileCheck, heldCheck())) {}
    ~HeldFileCheck() { release(); }

    bool waitUntilHeld(int ms) const { return waitFor(ms, [this] { return state->holding > 0; }); }

    bool stillHeld() const
    {
        const std::scoped_lock lock(state->mutex);
        return state->holding > 0;
    }

    // Lets every check return, and listeners made from now on check as usual.
    void release()
    {
        if (previous)
            StartRequestListener::fileCheck = std::exchange(previous, nullptr);
        const std::scoped_lock lock(state->mutex);
        state->released = true;
        state->changed.notify_all();
    }

    // Waits (up to `ms`) until no listener keeps the check any more: each one that had it has
    // gone, its thread and all.
    bool waitUntilLetGo(int ms) const { return waitFor(ms, [this] { return state->letGo; }); }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        int holding = 0;
        bool released = false;
        bool letGo = false;
    };

    // Goes with the last copy of the check.
    struct Keeper
    {
        explicit Keeper(std::shared_ptr<State> shared) : state(std::move(shared)) {}
        Keeper(const Keeper&) = delete;
        Keeper& operator=(const Keeper&) = delete;
        ~Keeper()
        {
            const std::scoped_lock lock(state->mutex);
            state->letGo = true;
            state->changed.notify_all();
        }
        const std::shared_ptr<State> state;
    };

    bool waitFor(int ms, const std::function<bool()>& condition) const
    {
        std::unique_lock lock(state->mutex);
        return state->changed.wait_for(lock, std::chrono::milliseconds(ms), condition);
    }

    std::function<bool(const juce::File&)> heldCheck() const
    {
        return [keeper = std::make_shared<Keeper>(state)](const juce::File& file) {
            auto& shared = *keeper->state;
            std::unique_lock lock(shared.mutex);
            ++shared.holding;
            shared.changed.notify_all();
            shared.changed.wait_for(lock, std::chrono::milliseconds(giveUpMs), [&] { return shared.released; });
            --shared.holding;
            return file.existsAsFile();
        };
    }

    std::shared_ptr<State> state = std::make_shared<State>();
    std::function<bool(const juce::File&)> previous;
};

TEST_F(StartRequestSocketTest, QuittingWaitsNotForACheckOfAHandedFileThatHangs)
{
    const auto files = startFiles(1);
    HeldFileCheck held;
    const auto handedOnAfterItsStop = std::make_shared<std::atomic<bool>>(false);
    auto window = std::make_unique<StartRequestListener>(
        [handedOnAfterItsStop](std::shared_ptr<StartRequest>) { *handedOnAfterItsStop = true; });
    ASSERT_TRUE(window->isListening());
    std::atomic<bool> taken { false };
    std::thread start([&] { taken = sendStartRequest(files); });
    EXPECT_TRUE(held.waitUntilHeld(10000)) << "the listener did not check the handed file";

    window.reset();
    EXPECT_TRUE(held.stillHeld()) << "stopping the listener waited for the check";
    {
        // The name is free at once: the next window takes it and listens.
        StartRequestListener next(recorder());
        EXPECT_TRUE(next.isListening());
    }
    held.release();
    start.join();
    // The check returned to a stopped listener: the start was not answered, and nothing was
    // handed on (the start heard so only once that was decided).
    EXPECT_FALSE(taken);
    EXPECT_FALSE(*handedOnAfterItsStop);
    // The listener left to end went once its check had returned.
    EXPECT_TRUE(held.waitUntilLetGo(10000));
}

// A window that holds the name and listens as the test says: it may take no start at all, or
// answer one late.
class WindowHoldingTheName
{
public:
    explicit WindowHoldingTheName(const juce::File& socket)
        : socketFile(socket), name(socket.getSiblingFile(socket.getFileName() + ".lock"), 0)
    {
    }
    ~WindowHoldingTheName()
    {
        ::close(fd);
        ::unlink(socketFile.getFullPathName().toRawUTF8());
    }

    bool listen(int queueLength)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketFile.getFullPathName().toRawUTF8());
        return name.isLocked() && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
               && ::listen(fd, queueLength) == 0;
    }

    // Takes the first start in the queue, reads its request and answers it: whether the answer
    // could be sent.
    bool answerFirstStart()
    {
        pollfd waiting { fd, POLLIN, 0 };
        if (::poll(&waiting, 1, 10000) != 1)
            return false;
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        char buffer[4096];
        while (::recv(client, buffer, sizeof(buffer), 0) > 0)
            continue;
        const bool answered = ::send(client, "k", 1, MSG_NOSIGNAL) == 1;
        ::close(client);
        return answered;
    }

private:
    juce::File socketFile;
    FileLock name;
    int fd = -1;
};

TEST_F(StartRequestSocketTest, ALaterStartWaitsForTheWindowWithinItsTimeAndNoLonger)
{
    const auto files = startFiles(1);
    {
        // The window took the name and listens only once the start has begun waiting for it.
        WindowHoldingTheName window(socketFile);
        std::atomic<bool> taken { false };
        std::thread start([&] { taken = sendStartRequest(files); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const bool listening = window.listen(8);
        const bool answered = listening && window.answerFirstStart();
        start.join();
        EXPECT_TRUE(listening);
        EXPECT_TRUE(answered);
        EXPECT_TRUE(taken);
    }
    {
        // Its queue is full and it takes nothing from it: the start cannot even connect.
        WindowHoldingTheName window(socketFile);
        ASSERT_TRUE(window.listen(0));
        const int queued = connectByHand(socketFile, SOCK_NONBLOCK);
        ASSERT_GE(queued, 0);
        EXPECT_FALSE(sendStartRequest(files));
        ::close(queued);
    }
    {
        // It reads the request only once the start has given up: its answer cannot reach the
        // start, so it knows not to open the file.
        WindowHoldingTheName window(socketFile);
        ASSERT_TRUE(window.listen(8));
        EXPECT_FALSE(sendStartRequest(files));
        EXPECT_FALSE(window.answerFirstStart()) << "the start that gave up can still be answered";
    }
}
} // namespace
} // namespace wendloft::platform
