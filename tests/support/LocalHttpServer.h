#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wendloft::test
{
// A tiny HTTP/1.1 server on 127.0.0.1 (a free port), for code that fetches documents: each
// request gets the reply set last, one connection at a time, closed after the reply. It can
// wait before answering and send its body a byte at a time, to play a slow server.
class LocalHttpServer
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
        std::string extraHeaders; // whole lines, each ending in "\r\n"
        int delayMs = 0;          // before anything is sent
        int msPerByte = 0;        // the body trickles out at this pace
    };

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    void setReply(Reply reply);
    // The reply to requests for this path (the request line's target), before the general one.
    void setReplyFor(const std::string& path, Reply reply);
    int port() const { return listeningPort; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path = "/api/wendloft/latest") const;

    int requestCount() const { return requests; }
    // The head (request line and headers) of the last request.
    std::string lastRequest() const;

private:
    void serve();
    void answer(int connection);
    bool pause(int milliseconds) const; // false once the server is stopping

    int listener = -1;
    int listeningPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> requests { 0 };
    mutable std::mutex lock;
    Reply reply;
    std::map<std::string, Reply> repliesByPath;
    std::string lastHead;
    std::thread thread;
};
} // namespace wendloft::test
