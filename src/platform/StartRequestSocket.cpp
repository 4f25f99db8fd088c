#include "platform/StartRequestSocket.h"

#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace wendloft::platform
{
namespace
{
constexpr size_t maxRequestBytes = 256 * 1024;
// A request must arrive whole within this time, however it trickles in; the listener reads
// one request at a time, so this also bounds how long it keeps the next one waiting.
constexpr int requestTimeoutMs = 2000;
// How long a later start waits for its answer, all told: long enough for the listener to
// finish a request it is reading and then take ours.
constexpr int answerTimeoutMs = 2 * requestTimeoutMs + 1000;
constexpr char acknowledgement = 'k';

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

int connectTo(const juce::File& file)
{
    sockaddr_un address{};
    if (! fillAddress(file, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

uint32_t deadlineIn(int ms)
{
    return juce::Time::getMillisecondCounter() + (uint32_t) ms;
}

int millisecondsUntil(uint32_t deadline)
{
    return std::max(0, (int) (int64_t(deadline) - int64_t(juce::Time::getMillisecondCounter())));
}

// Whether `fd` is ready for `events` before the deadline; never, once `stop` (when given) is
// readable.
bool waitFor(int fd, short events, uint32_t deadline, int stop = -1)
{
    for (;;)
    {
        pollfd p[2] { { fd, events, 0 }, { stop, POLLIN, 0 } };
        const int ready = ::poll(p, stop >= 0 ? 2 : 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && p[1].revents == 0 && (p[0].revents & events) != 0;
    }
}

bool writeAll(int fd, const char* data, size_t size, uint32_t deadline)
{
    while (size > 0)
    {
        if (! waitFor(fd, POLLOUT, deadline))
            return false;
        const auto written = ::send(fd, data, size, MSG_NOSIGNAL);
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

// Reads a request (paths separated by NUL bytes, ended by the sender closing its side) of at
// most maxRequestBytes within requestTimeoutMs; an oversized or late request gives nothing,
// and so does one still arriving when `stop` becomes readable.
std::optional<juce::MemoryBlock> readRequest(int fd, int stop)
{
    const auto deadline = deadlineIn(requestTimeoutMs);
    juce::MemoryBlock request;
    char buffer[4096];
    for (;;)
    {
        if (! waitFor(fd, POLLIN, deadline, stop))
            return std::nullopt;
        const auto got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return request;
        if (request.getSize() + static_cast<size_t>(got) > maxRequestBytes)
            return std::nullopt;
        request.append(buffer, static_cast<size_t>(got));
    }
}

juce::StringArray existingFilesIn(const juce::MemoryBlock& request)
{
    juce::StringArray files;
    const auto* data = static_cast<const char*>(request.getData());
    size_t start = 0;
    for (size_t i = 0; i <= request.getSize(); ++i)
    {
        if (i < request.getSize() && data[i] != '\0')
            continue;
        const auto path = juce::String::fromUTF8(data + start, static_cast<int>(i - start));
        if (juce::File::isAbsolutePath(path) && juce::File(path).existsAsFile())
            files.add(path);
        start = i + 1;
    }
    return files;
}

bool isSocket(const juce::File& file)
{
    struct stat info {};
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISSOCK(info.st_mode);
}
} // namespace

juce::File startRequestSocketFile()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable("XDG_RUNTIME_DIR", {});
    if (! juce::File::isAbsolutePath(runtime) || ! isPrivateFolderOfThisUser(runtime))
        return {};
    return juce::File(runtime).getChildFile("wendloft.socket");
}

bool sendStartRequest(const juce::StringArray& absolutePaths)
{
    const auto socketFile = startRequestSocketFile();
    if (socketFile == juce::File() || ! isSocket(socketFile))
        return false;
    FileDescriptor fd(connectTo(socketFile));
    if (! fd.valid() || ! peerIsThisUser(fd.get()))
        return false;
    juce::MemoryOutputStream message;
    for (const auto& path : absolutePaths)
    {
        message << path;
        message.writeByte(0);
    }
    const auto deadline = deadlineIn(answerTimeoutMs);
    if (! writeAll(fd.get(), static_cast<const char*>(message.getData()), message.getDataSize(), deadline))
        return false;
    ::shutdown(fd.get(), SHUT_WR);
    char reply = 0;
    return waitFor(fd.get(), POLLIN, deadline) && ::recv(fd.get(), &reply, 1, 0) == 1 && reply == acknowledgement;
}

class StartRequestListener::Worker : private juce::Thread
{
public:
    explicit Worker(std::function<void(const juce::StringArray&)> callback)
        : juce::Thread("Start requests"), onFiles(std::move(callback))
    {
        socketFile = startRequestSocketFile();
        if (stop.valid() && socketFile != juce::File() && bindSocket())
            startThread();
    }

    // Every wait of the listener also watches `stop`, so it ends at once, even in the middle
    // of a request, and is waited for to the end: never cut off.
    ~Worker() override
    {
        signalThreadShouldExit();
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stop.get(), &one, sizeof(one));
        waitForThreadToExit(-1);
        if (listening.valid())
            ::unlink(socketFile.getFullPathName().toRawUTF8());
    }

    bool isListening() const { return listening.valid(); }

private:
    // Takes over a socket left behind by a program that ended without removing it; leaves a
    // live one (another window of this user is listening) and anything that is not a socket.
    bool clearStaleSocket()
    {
        if (! socketFile.exists())
            return true;
        if (! isSocket(socketFile))
            return false;
        FileDescriptor live(connectTo(socketFile));
        if (live.valid())
            return false;
        return ::unlink(socketFile.getFullPathName().toRawUTF8()) == 0;
    }

    bool bindSocket()
    {
        sockaddr_un address{};
        if (! fillAddress(socketFile, address) || ! clearStaleSocket())
            return false;
        FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (! fd.valid())
            return false;
        const auto oldMask = ::umask(0177); // the socket is born owner-only
        const bool bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        ::umask(oldMask);
        if (! bound)
            return false;
        if (::chmod(address.sun_path, 0600) != 0 || ::listen(fd.get(), 8) != 0)
        {
            ::unlink(address.sun_path);
            return false;
        }
        listening.reset(fd.release());
        return true;
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            if (! waitFor(listening.get(), POLLIN, deadlineIn(1000), stop.get()))
                continue;
            FileDescriptor client(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.valid())
                serve(client.get());
        }
    }

    void serve(int client)
    {
        if (! peerIsThisUser(client))
            return;
        const auto request = readRequest(client, stop.get());
        if (! request)
            return;
        const auto files = existingFilesIn(*request);
        if (! files.isEmpty())
            onFiles(files);
        // One byte into an empty socket buffer: never waits.
        ::send(client, &acknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    std::function<void(const juce::StringArray&)> onFiles;
    juce::File socketFile;
    FileDescriptor listening;
    FileDescriptor stop { ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) };
};

StartRequestListener::StartRequestListener(std::function<void(const juce::StringArray&)> onFiles)
    : worker(std::make_unique<Worker>(std::move(onFiles)))
{
}

StartRequestListener::~StartRequestListener() = default;

bool StartRequestListener::isListening() const
{
    return worker->isListening();
}
} // namespace wendloft::platform
