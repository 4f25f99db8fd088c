#include "platform/StartRequestSocket.h"

#include "platform/FileLock.h"
#include "platform/ThreadEnding.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace wendloft::platform
{
namespace
{
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t maxRequestBytes = 256 * 1024;
// A request must arrive whole within this time, however it trickles in. The listener reads
// every connection at once, so a slow one keeps no other waiting.
constexpr auto requestTime = 2000ms;
// How long a later start tries, all told: waiting for a window that has just taken the name to
// listen, connecting, sending and waiting for the answer.
constexpr auto handOverTime = 5000ms;
// Between two tries of a later start.
constexpr auto retryPause = 10ms;
// Connections read at once; later ones wait in the socket's queue.
constexpr size_t maxConnections = 32;
constexpr int queueLength = 64;
constexpr char acknowledgement = 'k';
// How long quitting waits for the listener's thread. It stops at once, but a check of a handed
// path on a stalled network folder does not return: it is then left to end by itself.
constexpr int stopLimitMs = 1000;

bool isPrivateFolderOfThisUser(const juce::String& path)
{
    struct stat info {};
    if (::stat(path.toRawUTF8(), &info) != 0 || ! S_ISDIR(info.st_mode))
        return false;
    return info.st_uid == ::getuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool fillAddress(const juce::File& file, sockaddr_un& address)
{
    const auto path = file.getFullPathName().toStdString();
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The lock that the window holding the name keeps while it listens.
juce::File nameLockFor(const juce::File& socketFile)
{
    return socketFile.getSiblingFile(socketFile.getFileName() + ".lock");
}

int millisecondsUntil(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return (int) std::clamp<decltype(left)>(left, 0, 60 * 60 * 1000);
}

// Whether `fd` is ready for `events` before the deadline.
bool waitFor(int fd, short events, SteadyClock::time_point deadline)
{
    for (;;)
    {
        pollfd p { fd, events, 0 };
        const int ready = ::poll(&p, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && (p.revents & events) != 0;
    }
}

bool writeAll(int fd, const char* data, size_t size, SteadyClock::time_point deadline)
{
    while (size > 0)
    {
        if (! waitFor(fd, POLLOUT, deadline))
            return false;
        const auto written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The peer must be a process of this same user.
bool peerIsThisUser(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::getuid();
}

juce::MemoryBlock requestFor(const juce::StringArray& absolutePaths)
{
    juce::MemoryOutputStream message;
    for (const auto& path : absolutePaths)
    {
        message << path;
        message.writeByte(0);
    }
    return message.getMemoryBlock();
}

juce::StringArray existingFilesIn(const juce::MemoryBlock& request,
                                  const std::function<bool(const juce::File&)>& isExistingFile)
{
    juce::StringArray files;
    const auto* data = static_cast<const char*>(request.getData());
    size_t start = 0;
    for (size_t i = 0; i <= request.getSize(); ++i)
    {
        if (i < request.getSize() && data[i] != '\0')
            continue;
        const auto path = juce::String::fromUTF8(data + start, static_cast<int>(i - start));
        if (juce::File::isAbsolutePath(path) && isExistingFile(juce::File(path)))
            files.add(path);
        start = i + 1;
    }
    return files;
}

// One byte into an empty socket buffer: never waits. It reaches a sender that still waits for
// it; one that has given up has shut its reading side, and the answer fails.
bool sendAnswer(int connection)
{
    return ::send(connection, &acknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
}

bool isSocket(const juce::File& file)
{
    struct stat info {};
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// One try at handing a request to the window listening on the socket: whether it took the
// files. The request is ended by shutting the writing side; then the answer is waited for until
// the deadline. Whatever came of that, the reading side is shut before the last look for the
// answer: an answer that arrived is still read, and one the window sends later fails on its
// side, so it knows the files are not its to open.
bool handOver(const juce::File& socketFile, const juce::MemoryBlock& request, SteadyClock::time_point deadline)
{
    sockaddr_un address{};
    if (! fillAddress(socketFile, address))
        return false;
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (! fd.valid() || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ! peerIsThisUser(fd.get()))
        return false;
    if (writeAll(fd.get(), static_cast<const char*>(request.getData()), request.getSize(), deadline))
    {
        ::shutdown(fd.get(), SHUT_WR);
        waitFor(fd.get(), POLLIN, deadline);
    }
    ::shutdown(fd.get(), SHUT_RD);
    char reply = 0;
    return ::recv(fd.get(), &reply, 1, MSG_DONTWAIT) == 1 && reply == acknowledgement;
}

// What a start that names files came to: it took the name (`name` holds it), or the window
// holding the name took its files (`taken`), or neither in time.
struct NameOrHandOver
{
    std::unique_ptr<FileLock> name;
    bool taken = false;
};

NameOrHandOver takeNameOrHandOver(const juce::File& socketFile, const juce::StringArray& absolutePaths)
{
    NameOrHandOver result;
    if (socketFile == juce::File())
        return result;
    const auto request = requestFor(absolutePaths);
    const auto deadline = SteadyClock::now() + handOverTime;
    for (;;)
    {
        auto name = std::make_unique<FileLock>(nameLockFor(socketFile), 0);
        if (name->isLocked())
        {
            result.name = std::move(name);
            return result;
        }
        // A request the window would drop as too long is not sent.
        if (request.getSize() > maxRequestBytes)
            return result;
        // Not taken: the window holding the name does not listen yet, has not taken the starts
        // queued before this one, or is going; the name is tried for again while time is left.
        result.taken = handOver(socketFile, request, deadline);
        if (result.taken || SteadyClock::now() + retryPause >= deadline)
            return result;
        std::this_thread::sleep_for(retryPause);
    }
}

// One connection to the listener: what it has sent so far, and until when it may send.
struct RequestConnection
{
    FileDescriptor fd;
    juce::MemoryBlock request;
    SteadyClock::time_point deadline;
    bool done = false;
};
} // namespace

juce::File startRequestSocketFile()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable("XDG_RUNTIME_DIR", {});
    if (! juce::File::isAbsolutePath(runtime) || ! isPrivateFolderOfThisUser(runtime))
        return {};
    return juce::File(runtime).getChildFile("wendloft.socket");
}

StartRequest::StartRequest(int connectionToStart, juce::StringArray existingFiles,
                           std::shared_ptr<const std::atomic<bool>> listenerListening)
    : connection(connectionToStart), files(std::move(existingFiles)), listening(std::move(listenerListening))
{
}

bool StartRequest::accept()
{
    const bool reached = connection.valid() && listening->load() && sendAnswer(connection.get());
    connection.reset(-1);
    return reached;
}

bool sendStartRequest(const juce::StringArray& absolutePaths)
{
    // Taking the name here only finds that no window holds it; it is let go at once.
    return takeNameOrHandOver(startRequestSocketFile(), absolutePaths).taken;
}

class StartRequestListener::Worker : private juce::Thread
{
public:
    // Listens on the socket while it holds the name; a name it cannot listen under is let go
    // at once.
    Worker(RequestHandler handler, const juce::File& socket, std::unique_ptr<FileLock> heldName)
        : juce::Thread("Start requests"), onRequest(std::move(handler)), isExistingFile(fileCheck), socketFile(socket),
          name(std::move(heldName))
    {
        if (! stop.valid() || ! bindSocket())
        {
            name.reset();
            return;
        }
        if (startThread())
            return;
        // No thread to be had (the system's limit of threads or memory is reached): nothing
        // would take a start's request, so the socket and the name go at once, and later
        // starts open windows of their own without waiting for this one.
        closeSocket();
        name.reset();
        threadRefused = true;
    }

    // Stops listening at once, and waits a little for the thread: every wait of the listener
    // also watches `stop`, so it ends at once, even in the middle of requests. Only a check of
    // a handed path can keep it (a stalled network folder); it is then left to end by itself,
    // never cut off, and hands nothing on when the check returns. The socket goes before the
    // name is let go, so it never takes away the socket of the next window.
    static void stopAndLeave(std::unique_ptr<Worker> worker)
    {
        worker->stopListening();
        leaveThreadToEnd(std::unique_ptr<juce::Thread>(static_cast<juce::Thread*>(worker.release())), stopLimitMs);
    }

    bool isListening() const { return listening.valid(); }
    bool wasRefusedAThread() const { return threadRefused; }

private:
    // With the name held, a socket in its place is one left by a program that ended without
    // removing it; anything else there is left alone.
    bool clearStaleSocket()
    {
        if (! socketFile.exists())
            return true;
        return isSocket(socketFile) && ::unlink(socketFile.getFullPathName().toRawUTF8()) == 0;
    }

    void stopListening()
    {
        {
            const std::scoped_lock hold(handingOn);
            *listeningForRequests = false;
        }
        if (listening.valid())
            ::unlink(socketFile.getFullPathName().toRawUTF8());
        name.reset();
        signalThreadShouldExit();
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stop.get(), &one, sizeof(one));
    }

    void closeSocket()
    {
        if (! listening.valid())
            return;
        ::unlink(socketFile.getFullPathName().toRawUTF8());
        listening.reset(-1);
    }

    bool bindSocket()
    {
        sockaddr_un address{};
        if (! fillAddress(socketFile, address) || ! clearStaleSocket())
            return false;
        FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (! fd.valid() || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            return false;
        // The runtime folder is the user's alone; the socket is made owner-only as well.
        if (::chmod(address.sun_path, 0600) != 0 || ::listen(fd.get(), queueLength) != 0)
        {
            ::unlink(address.sun_path);
            return false;
        }
        listening.reset(fd.release());
        return true;
    }

    void run() override
    {
        std::vector<std::unique_ptr<RequestConnection>> connections;
        std::vector<pollfd> waits;
        while (! threadShouldExit())
        {
            waits.clear();
            waits.push_back({ stop.get(), POLLIN, 0 });
            waits.push_back({ connections.size() < maxConnections ? listening.get() : -1, POLLIN, 0 });
            for (const auto& connection : connections)
                waits.push_back({ connection->fd.get(), POLLIN, 0 });
            if (::poll(waits.data(), waits.size(), untilFirstDeadline(connections)) < 0 && errno != EINTR)
                return;
            if (waits[0].revents != 0)
                return;
            for (size_t i = 0; i < connections.size(); ++i)
                if (waits[i + 2].revents != 0)
                    readFrom(*connections[i]);
            const auto now = SteadyClock::now();
            std::erase_if(connections, [now](const auto& c) { return c->done || now >= c->deadline; });
            if (waits[1].revents != 0)
                acceptWaiting(connections);
        }
    }

    static int untilFirstDeadline(const std::vector<std::unique_ptr<RequestConnection>>& connections)
    {
        if (connections.empty())
            return -1;
        auto first = connections.front()->deadline;
        for (const auto& connection : connections)
            first = std::min(first, connection->deadline);
        return millisecondsUntil(first);
    }

    void acceptWaiting(std::vector<std::unique_ptr<RequestConnection>>& connections)
    {
        while (connections.size() < maxConnections)
        {
            FileDescriptor client(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (! client.valid())
                return;
            if (! peerIsThisUser(client.get()))
                continue;
            auto connection = std::make_unique<RequestConnection>();
            connection->fd.reset(client.release());
            connection->deadline = SteadyClock::now() + requestTime;
            connections.push_back(std::move(connection));
        }
    }

    // A request is paths separated by NUL bytes, ended by the sender shutting its writing side;
    // an oversized one is dropped unanswered.
    void readFrom(RequestConnection& connection)
    {
        char buffer[4096];
        const auto got = ::recv(connection.fd.get(), buffer, sizeof(buffer), 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got > 0 && connection.request.getSize() + static_cast<size_t>(got) <= maxRequestBytes)
        {
            connection.request.append(buffer, static_cast<size_t>(got));
            return;
        }
        connection.done = true;
        if (got == 0)
            answer(connection);
    }

    // A request with files is answered by whoever opens them; one without, here. Nothing is
    // answered or handed on once the listener has stopped.
    void answer(RequestConnection& connection)
    {
        auto files = existingFilesIn(connection.request, isExistingFile);
        const std::scoped_lock hold(handingOn);
        if (! *listeningForRequests)
            return;
        if (files.isEmpty())
            sendAnswer(connection.fd.get());
        else
            onRequest(std::make_shared<StartRequest>(connection.fd.release(), std::move(files), listeningForRequests));
    }

    RequestHandler onRequest;
    const std::function<bool(const juce::File&)> isExistingFile;
    juce::File socketFile;
    // Let go last, once the socket has gone.
    std::unique_ptr<FileLock> name;
    FileDescriptor listening;
    FileDescriptor stop { ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) };
    bool threadRefused = false;
    // Held while a request is answered or handed on: once listeningForRequests is false, nothing
    // more is.
    std::mutex handingOn;
    // False once the listener has stopped; shared with the requests handed on, which are declined
    // from then on.
    std::shared_ptr<std::atomic<bool>> listeningForRequests = std::make_shared<std::atomic<bool>>(true);
};

std::function<bool(const juce::File&)> StartRequestListener::fileCheck = [](const juce::File& file) {
    return file.existsAsFile();
};

StartRequestListener::StartRequestListener(RequestHandler onRequest)
{
    const auto socketFile = startRequestSocketFile();
    if (socketFile == juce::File())
        return;
    auto name = std::make_unique<FileLock>(nameLockFor(socketFile), 0);
    if (name->isLocked())
        worker = std::make_unique<Worker>(std::move(onRequest), socketFile, std::move(name));
}

StartRequestListener::StartRequestListener(RequestHandler onRequest, const juce::StringArray& absolutePaths)
{
    const auto socketFile = startRequestSocketFile();
    auto outcome = takeNameOrHandOver(socketFile, absolutePaths);
    tookFiles = outcome.taken;
    if (outcome.name != nullptr)
        worker = std::make_unique<Worker>(std::move(onRequest), socketFile, std::move(outcome.name));
}

StartRequestListener::~StartRequestListener()
{
    if (worker != nullptr)
        Worker::stopAndLeave(std::move(worker));
}

bool StartRequestListener::isListening() const
{
    return worker != nullptr && worker->isListening();
}

juce::String StartRequestListener::failure() const
{
    if (worker == nullptr || ! worker->wasRefusedAThread())
        return {};
    return "Wendloft can't listen for files you open later - your computer is out of resources, so each one "
           "opens a window of its own.";
}
} // namespace wendloft::platform
