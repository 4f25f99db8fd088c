// Reading the update server's answer, comparing versions, and one whole fetch against a
// server of the test's own on 127.0.0.1: sizes, nesting, redirects, slow and missing servers.
#include "platform/HttpGet.h"
#include "support/LocalHttpServer.h"
#include "ui/panels/Updates.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace wendloft::updates
{
namespace
{
const juce::String unreachable = "The update server could not be reached. Are you online?";
const juce::String tooSlow = "The update server took too long to answer.";
const juce::String unexpected = "The update server's answer is not what Wendloft expects.";
const juce::String unreadable = "The update server's answer could not be read.";
const juce::String noVersion = "The update server's answer has no version number.";

TEST(UpdateVersions, LaterVersionsAreNewerPartByPart)
{
    struct Case
    {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        { "1.4.16", "1.4.15", true },   { "1.5", "1.4.15", true },      { "1.4.15.1", "1.4.15", true },
        { "1.4.15", "1.4.15", false },  { "1.4.15.0", "1.4.15", false }, { "1.4.9", "1.4.15", false },
        { "1.4", "1.4.15", false },     { "2", "1.99.99", true },        { "1.10", "1.9", true },
        { "1..16", "1.0.15", true },    { "01.4.15", "1.4.15", false },  { " 1.4.16 ", "1.4.15", true },
        { "1.4.15b", "1.4.15", false }, { "1.4.16rc", "1.4.15", true },  { "", "1.4.15", false },
        { "99999999999999999999999", "1.4.15", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewer(c.candidate, c.current), c.newer) << c.candidate << " against " << c.current;
}

TEST(UpdateAnswer, ReadsTheSixKeysTrimmedAndKeepsOnlyWebAddresses)
{
    Latest latest;
    const auto error = parseLatest(R"({"version": " 1.5 ", "downloadUrl": "HTTPS://example.org/get",
        "releaseNotesUrl": " http://example.org/notes ", "sha256": "ab12", "macDownloadUrl": "ftp://example.org/x",
        "macSha256": " cd34 ", "other": [1, 2, {"deep": true}]})",
                                   latest);
    EXPECT_EQ(error, "");
    EXPECT_EQ(latest.version, "1.5");
    EXPECT_EQ(latest.downloadUrl, "HTTPS://example.org/get");
    EXPECT_EQ(latest.releaseNotesUrl, "http://example.org/notes");
    EXPECT_EQ(latest.sha256, "ab12");
    EXPECT_EQ(latest.macDownloadUrl, "") << "another scheme is dropped";
    EXPECT_EQ(latest.macSha256, "cd34");
}

TEST(UpdateAnswer, RefusesWhatIsNoUsableDocument)
{
    struct Case
    {
        std::string text;
        juce::String error;
    };
    const std::string sixteenDeep = std::string(15, '[') + std::string(15, ']');
    const Case cases[] = {
        { R"({"version": "1.4.15"})", "" },
        { R"({"version": 1.5})", "" },
        { R"({"version": "v1.4.16"})", noVersion },
        { R"({"version": "1.4.16-beta"})", noVersion },
        { R"({"version": "  "})", noVersion },
        { R"({"downloadUrl": "https://example.org"})", noVersion },
        { R"(["version", "1.4.16"])", unreadable },
        { R"("1.4.16")", unreadable },
        { R"({"version": "1.4.16")", unreadable },
        { "", unreadable },
        { "<html>502 Bad Gateway</html>", unreadable },
        // Nesting: the object itself and fifteen arrays inside are sixteen levels; one more is refused
        // before the parser sees it. Brackets inside strings do not count.
        { R"({"version": "1.4.16", "x": )" + sixteenDeep + "}", "" },
        { R"({"version": "1.4.16", "x": [)" + sixteenDeep + "]}", unexpected },
        { R"({"version": "1.4.16", "x": ")" + std::string(100, '[') + R"(\"["})", "" },
        { std::string(100000, '['), unexpected },
        // The parser also reads single-quoted strings, in which a double quote is a character,
        // and takes any character after a minus sign as a digit.
        { R"({"version": "1.4.16", "a": '"', "b": )" + std::string(100, '['), unexpected },
        { R"({"version": "1.4.16", "a": -"0, "b": )" + std::string(100, '['), unexpected },
        { R"({"version": "1.4.16", "x": ')" + std::string(100, '[') + R"(\'"['})", "" },
    };
    for (const auto& c : cases)
    {
        Latest latest;
        EXPECT_EQ(parseLatest(c.text, latest), c.error) << c.text.substr(0, 120);
    }
}

juce::MemoryBlock bytesOf(const std::string& text)
{
    return juce::MemoryBlock(text.data(), text.size());
}

// The answer's bytes become text before they are read: UTF-8, with or without a byte-order
// mark, whatever follows the mark (nothing at all, too).
TEST(UpdateAnswer, IsUtf8TextWithOrWithoutAByteOrderMark)
{
    const std::string mark = "\xef\xbb\xbf";
    const struct
    {
        std::string bytes;
        juce::String error;
    } cases[] = {
        { R"({"version": "1.5"})", "" },
        { mark + R"({"version": "1.5"})", "" },
        { mark, unreadable },
        { mark + "{", unreadable },
        { "", unreadable },
        { "\xff\xfe{", unreadable },
        { "{\"version\": \"1.5\", \"x\": \"\xc3\"}", unreadable },
    };
    for (const auto& c : cases)
    {
        Latest latest;
        EXPECT_EQ(readAnswer(bytesOf(c.bytes), latest), c.error) << juce::String::toHexString(c.bytes.data(), (int) c.bytes.size());
        EXPECT_EQ(latest.version, juce::String(c.error.isEmpty() ? "1.5" : ""));
    }
}

// Every answer a fuzzer ever crashed the reader on is kept beside the fuzz targets and read
// here again, under the sanitizers of the ordinary test build.
TEST(UpdateAnswer, AnswersThatOnceCrashedTheReaderAreRefused)
{
    const auto kept = juce::File(WENDLOFT_TEST_DATA_DIR).getParentDirectory().getChildFile("fuzz/crashes/UpdateAnswer");
    const auto inputs = kept.findChildFiles(juce::File::findFiles, false);
    ASSERT_FALSE(inputs.isEmpty()) << kept.getFullPathName();
    for (const auto& input : inputs)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(input.loadFileAsData(bytes));
        Latest latest;
        EXPECT_EQ(readAnswer(bytes, latest), unreadable) << input.getFileName();
    }
}

// Sets $WENDLOFT_TEST_UPDATE_URL for the test (the test build reads it) and removes it after.
class UpdateFetch : public testing::Test
{
protected:
    UpdateFetch() { pointAt(server.url()); }
    ~UpdateFetch() override { unsetenv("WENDLOFT_TEST_UPDATE_URL"); }

    static void pointAt(const std::string& url) { setenv("WENDLOFT_TEST_UPDATE_URL", url.c_str(), 1); }

    juce::String fetch(int timeoutMs = 8000)
    {
        platform::HttpGet connection;
        return fetchLatest(latest, timeoutMs, connection);
    }

    void answer(std::string body, int status = 200, std::string headers = {})
    {
        test::LocalHttpServer::Reply reply;
        reply.body = std::move(body);
        reply.status = status;
        reply.extraHeaders = std::move(headers);
        server.setReply(reply);
    }

    // A document of exactly `size` bytes naming the version (padded with spaces).
    static std::string documentOfSize(size_t size)
    {
        std::string text = R"({"version": "1.4.16")";
        text += std::string(size - text.size() - 1, ' ');
        return text + "}";
    }

    test::LocalHttpServer server;
    Latest latest;
};

TEST_F(UpdateFetch, TheReleaseProgramAsksTheUpdateHostOverHttps)
{
    unsetenv("WENDLOFT_TEST_UPDATE_URL");
    EXPECT_TRUE(latestUrl().startsWith("https://"));
    EXPECT_TRUE(latestUrl().endsWith("/api/wendloft/latest"));
    EXPECT_EQ(platform::HttpGet::originOf(latestUrl()).fromLastOccurrenceOf(":", false, false), "443");
}

TEST_F(UpdateFetch, AsksWithItsNameAndReadsTheAnswer)
{
    answer(R"({"version": "1.4.15", "releaseNotesUrl": "https://example.org/notes"})");
    EXPECT_EQ(fetch(), "");
    EXPECT_EQ(latest.version, "1.4.15");
    EXPECT_EQ(latest.releaseNotesUrl, "https://example.org/notes");
    const auto request = juce::String(server.lastRequest());
    EXPECT_TRUE(request.startsWith("GET /api/wendloft/latest HTTP/1.1")) << request;
    EXPECT_TRUE(request.contains("\r\nUser-Agent: Wendloft/1.4.15\r\n")) << request;
    EXPECT_TRUE(request.contains("\r\nAccept: application/json")) << request;
}

TEST_F(UpdateFetch, AnAnswerOfTheLimitIsReadAndOneByteMoreIsRefused)
{
    answer(documentOfSize(maxAnswerBytes));
    EXPECT_EQ(fetch(), "");
    EXPECT_EQ(latest.version, "1.4.16");

    latest = {};
    answer(documentOfSize(maxAnswerBytes + 1));
    EXPECT_EQ(fetch(), unexpected);
    EXPECT_EQ(latest.version, "");

    answer(std::string(4 * maxAnswerBytes, ' ') + R"({"version": "9"})");
    EXPECT_EQ(fetch(), unexpected);
}

TEST_F(UpdateFetch, TooDeepAnAnswerIsRefused)
{
    answer(R"({"version": "1.4.16", "x": )" + std::string(5000, '[') + std::string(5000, ']') + "}");
    EXPECT_EQ(fetch(), unexpected);
}

TEST_F(UpdateFetch, AnAnswerOfBracketsBehindAQuoteInSingleQuotesIsRefused)
{
    std::string body = R"({"version":"1.4.16","a":'"',"b":)";
    body += std::string(maxAnswerBytes - body.size(), '[');
    answer(body);
    EXPECT_EQ(fetch(), unexpected);
    EXPECT_EQ(latest.version, "");
}

TEST_F(UpdateFetch, ARedirectIsFollowedOnlyToTheSameHost)
{
    // Another host (the same machine under another name and port) would say a newer version is out.
    test::LocalHttpServer elsewhere;
    test::LocalHttpServer::Reply newer;
    newer.body = R"({"version": "9.0"})";
    elsewhere.setReply(newer);
    const auto elsewhereUrl = "http://localhost:" + std::to_string(elsewhere.port()) + "/api/wendloft/latest";
    answer("", 302, "Location: " + elsewhereUrl + "\r\n");
    EXPECT_EQ(fetch(), unexpected);
    EXPECT_EQ(elsewhere.requestCount(), 0);
    EXPECT_EQ(latest.version, "");

    // Another scheme on the same host and port is not followed either.
    answer("", 301, "Location: https://127.0.0.1:" + std::to_string(server.port()) + "/latest\r\n");
    EXPECT_EQ(fetch(), unexpected);

    // The same host, scheme and port: followed, within the limit of redirects.
    pointAt(elsewhere.url("/old"));
    test::LocalHttpServer::Reply moved;
    moved.status = 302;
    moved.extraHeaders = "Location: /api/wendloft/latest\r\n";
    elsewhere.setReply(moved);
    EXPECT_EQ(fetch(), unexpected) << "a redirect to itself forever";
    EXPECT_EQ(elsewhere.requestCount(), platform::HttpGet::maxRedirects + 1);
}

TEST_F(UpdateFetch, ARedirectOnTheSameHostIsFollowed)
{
    test::LocalHttpServer::Reply moved;
    moved.status = 301;
    moved.extraHeaders = "Location: /api/wendloft/latest\r\n";
    server.setReplyFor("/old", moved);
    answer(R"({"version": "1.4.20"})");
    pointAt(server.url("/old"));
    EXPECT_EQ(fetch(), "");
    EXPECT_EQ(latest.version, "1.4.20");
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(UpdateFetch, ServerErrorsAreNotTakenForAnAnswer)
{
    answer(R"({"version": "9.0"})", 404);
    EXPECT_EQ(fetch(), unexpected);
    EXPECT_EQ(latest.version, "");

    answer("{\"version\": \"1.5\", \"x\": \"\xff\xfe\xc0\"}");
    EXPECT_EQ(fetch(), unreadable) << "bytes that are no UTF-8 text";
}

TEST_F(UpdateFetch, ASlowServerTakesTooLong)
{
    test::LocalHttpServer::Reply silent;
    silent.body = R"({"version": "1.4.16"})";
    silent.delayMs = 5000;
    server.setReply(silent);
    EXPECT_EQ(fetch(600), tooSlow);

    test::LocalHttpServer::Reply trickle;
    trickle.body = R"({"version": "1.4.16"})" + std::string(200, ' ');
    trickle.msPerByte = 20; // fast enough to keep a connection alive, far too slow to finish
    server.setReply(trickle);
    EXPECT_EQ(fetch(600), tooSlow);
}

TEST_F(UpdateFetch, NoServerCannotBeReached)
{
    int port = 0;
    {
        test::LocalHttpServer gone;
        port = gone.port();
    }
    pointAt("http://127.0.0.1:" + std::to_string(port) + "/api/wendloft/latest");
    EXPECT_EQ(fetch(), unreachable);
    pointAt("file:///etc/passwd");
    EXPECT_EQ(fetch(), unreachable);
}
} // namespace
} // namespace wendloft::updates
