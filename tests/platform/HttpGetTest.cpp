// A GET of a small document: cancelled from another thread while the server is still silent,
// or while the name look-up hangs, it returns at once with nothing read.
#include "platform/HttpGet.h"

#include "support/LocalHttpServer.h"
#include "support/StalledLookup.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace wendloft::platform
{
namespace
{
TEST(HttpGet, CancelEndsAGetThatWaitsForTheServer)
{
    test::LocalHttpServer server;
    test::LocalHttpServer::Reply silent;
    silent.body = "late";
    // The reply is held back for 60 s, so only a cancel can end the get quickly.
    silent.delayMs = 60000;
    server.setReply(silent);

    HttpGet connection;
    // Polls every 5 ms, for about 10 s at most, until the server has the request, so the cancel
    // lands while the get waits for the reply.
    std::thread canceller([&] {
        for (int i = 0; i < 2000 && server.requestCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        connection.cancel();
    });
    const auto result = connection.get(server.url(), {}, 120000, 1024);
    canceller.join();
    EXPECT_EQ(result.outcome, HttpGet::Outcome::cancelled);
    // An empty body shows nothing of the late reply was read.
    EXPECT_EQ(result.body.getSize(), 0u);

    // One object, one errand: a cancelled connection asks nothing more.
    EXPECT_EQ(connection.get(server.url(), {}, 1000, 1024).outcome, HttpGet::Outcome::cancelled);
    // Still one request: the second get after the cancel reached no server.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(HttpGet, CancelEndsAGetWhoseNameLookUpHangs)
{
    test::StalledLookup lookup;
    std::optional<HttpGet::Result> result;
    {
        HttpGet connection;
        std::thread canceller([&] {
            lookup.waitUntilHanging(10000);
            connection.cancel();
        });
        result = connection.get(juce::String("https://") + test::StalledLookup::host + "/x", {}, 120000, 1024);
        canceller.join();
    }
    EXPECT_EQ(result->outcome, HttpGet::Outcome::cancelled);
    // Zero means neither the get nor its destruction waited for the stalled look-up to give up.
    EXPECT_EQ(lookup.gaveUp(), 0) << "the get (or its clean-up) waited until the look-up gave up";
}

TEST(HttpGet, OriginsNameSchemeHostAndPort)
{
    // The host is lowered and the default port filled in: 443 for https, 80 for http.
    EXPECT_EQ(HttpGet::originOf("https://Updates.Example.org/api/x?y=1"), "https://updates.example.org:443");
    EXPECT_EQ(HttpGet::originOf("http://127.0.0.1:8080/x"), "http://127.0.0.1:8080");
    EXPECT_EQ(HttpGet::originOf("HTTP://example.org"), "http://example.org:80");
    // The text before "@" is user information, so the origin is the host after it.
    EXPECT_EQ(HttpGet::originOf("https://example.org@evil.example/x"), "https://evil.example:443");
    for (const char* refused : { "ftp://example.org/x", "file:///etc/passwd", "/relative", "", "javascript:x" })
        EXPECT_EQ(HttpGet::originOf(refused), "") << refused;
}
} // namespace
} // namespace wendloft::platform
