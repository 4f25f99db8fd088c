/*
 * Serves canned HTTP replies on a loopback port the kernel picks, from one thread that polls the
 * listener every 50 ms and answers one connection at a time. answer reads the request head, picks
 * the Reply set for its path or else the default one, and writes status, headers and body,
 * optionally after a delay and a byte at a time. The replies and the last head are shared with the
 * test's thread under lock. The stopping flag, checked in every wait, lets the destructor join the
 * thread quickly.
 */
#include "support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace wendloft::test
{
namespace
{
bool sendAll(int connection, const char* data, size_t size)
{
    while (size > 0)
    {
        // MSG_NOSIGNAL makes a client that hung up give an error rather than a SIGPIPE that ends
        // the test process; a short send leaves the rest for the next pass.
        const ssize_t sent = ::send(connection, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= (size_t) sent;
    }
    return true;
}

const char* reasonFor(int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        default: return "Status";
    }
}
} // namespace

LocalHttpServer::LocalHttpServer()
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    listeningPort = ntohs(address.sin_port);
    thread = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    // The thread must be joined before the listener closes, since serve polls it.
    stopping = true;
    if (thread.joinable())
        thread.join();
    if (listener >= 0)
        ::close(listener);
}

void LocalHttpServer::setReply(Reply newReply)
{
    std::lock_guard<std::mutex> guard(lock);
    reply = std::move(newReply);
}

void LocalHttpServer::setReplyFor(const std::string& path, Reply newReply)
{
    std::lock_guard<std::mutex> guard(lock);
    repliesByPath[path] = std::move(newReply);
}

std::string LocalHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(listeningPort) + path;
}

std::string LocalHttpServer::lastRequest() const
{
    std::lock_guard<std::mutex> guard(lock);
    return lastHead;
}

bool LocalHttpServer::pause(int milliseconds) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (stopping)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ! stopping;
}

void LocalHttpServer::serve()
{
    while (! stopping)
    {
        pollfd waiting { listener, POLLIN, 0 };
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        answer(connection);
        ::close(connection);
    }
}

void LocalHttpServer::answer(int connection)
{
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536)
    {
        pollfd waiting { connection, POLLIN, 0 };
        if (stopping || ::poll(&waiting, 1, 50) < 0)
            return;
        // POLLHUP counts too, so a client that closed makes recv return 0 and ends the answer.
        if ((waiting.revents & (POLLIN | POLLHUP)) == 0)
            continue;
        const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return;
        head.append(buffer, (size_t) got);
    }
    Reply now;
    {
        std::lock_guard<std::mutex> guard(lock);
        lastHead = head.substr(0, head.find("\r\n\r\n"));
        const auto target = lastHead.substr(0, lastHead.find("\r\n"));
        // For "GET /a?b HTTP/1.1" the spaces sit at 3 and 8, giving substr(4, 4) = "/a?b"; the
        // query is part of the key.
        const auto path = target.substr(target.find(' ') + 1, target.rfind(' ') - target.find(' ') - 1);
        const auto found = repliesByPath.find(path);
        // Copied so that the delay and the sending run without holding the lock.
        now = found != repliesByPath.end() ? found->second : reply;
    }
    ++requests;
    // A stop during the delay drops the connection without a reply.
    if (! pause(now.delayMs))
        return;
    const std::string start = "HTTP/1.1 " + std::to_string(now.status) + " " + reasonFor(now.status) + "\r\n"
                              + "Content-Type: application/json\r\nContent-Length: " + std::to_string(now.body.size())
                              + "\r\nConnection: close\r\n" + now.extraHeaders + "\r\n";
    if (! sendAll(connection, start.data(), start.size()))
        return;
    if (now.msPerByte <= 0)
    {
        sendAll(connection, now.body.data(), now.body.size());
        return;
    }
    // A 10-byte body at 100 ms per byte takes about a second to send.
    for (char c : now.body)
        if (! pause(now.msPerByte) || ! sendAll(connection, &c, 1))
            return;
}
} // namespace wendloft::test
