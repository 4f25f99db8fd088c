// The automated about run of the real program on the test display: the panel opens at the
// badge and, with --qa-about-check, the check asks the update server (one of the test's own,
// through the test build's setting) once; either option alone asks nothing.
#include "ProgramTestSupport.h"
#include "support/LocalHttpServer.h"

namespace wendloft::test
{
namespace
{
class AboutProgramOnTestDisplay : public ProgramOnTestDisplay
{
protected:
    AboutProgramOnTestDisplay()
    {
        LocalHttpServer::Reply reply;
        reply.body = R"({"version": "1.4.15"})";
        server.setReply(reply);
    }

    bool requestArrives(int waitMs)
    {
        for (int waited = 0; waited < waitMs && server.requestCount() == 0; waited += 100)
            juce::Thread::sleep(100);
        return server.requestCount() > 0;
    }

    LocalHttpServer server;
    ScopedVariable updateUrl{ "WENDLOFT_TEST_UPDATE_URL", server.url().c_str() };
};

TEST_F(AboutProgramOnTestDisplay, QaAboutWithTheCheckAsksTheUpdateServerOnce)
{
    test::ChildProgram wendloft({ program, "--settings", settings, "--qa-about", "--qa-about-check" });
    ASSERT_TRUE(wendloft.started());
    const auto windows = mainWindows(60000);
    ASSERT_EQ(windows.size(), 1);
    // The pointer on the window, as a user's would be: on a display without a window manager
    // that makes Wendloft the application in front, and JUCE closes a call-out of one behind.
    const auto size = windowSize(windows[0]);
    const auto origin = windowPosition(windows[0]);
    ASSERT_TRUE(xdotool({ "mousemove", juce::String(origin.x + size.x * 10 / 1200),
                          juce::String(origin.y + size.y * 400 / 780) }));
    ASSERT_TRUE(requestArrives(30000)) << "the update check never asked";
    // The call-out stands beside the main window.
    const auto search = runProcess({ "xdotool", "search", "--onlyvisible", "--class", "^Wendloft$" }, 10000, false);
    juce::StringArray ids;
    ids.addTokens(search.output, "\n", "");
    ids.removeEmptyStrings();
    EXPECT_EQ(ids.size(), 2) << search.output;
    const juce::String request = server.lastRequest();
    EXPECT_TRUE(request.startsWith("GET /api/wendloft/latest HTTP/1.1")) << request;
    EXPECT_TRUE(request.contains("\r\nUser-Agent: Wendloft/1.4.15\r\n")) << request;
    juce::Thread::sleep(1000);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(AboutProgramOnTestDisplay, TheCheckOptionAloneAsksNothing)
{
    for (const char* options : { "--qa-about-check", "--qa-about" })
    {
        SCOPED_TRACE(options);
        test::ChildProgram wendloft({ program, "--settings", settings, options });
        ASSERT_TRUE(wendloft.started());
        ASSERT_EQ(mainWindows(60000).size(), 1);
        // Well past the 1500 ms and 800 ms the automated about run waits.
        EXPECT_FALSE(requestArrives(5000));
    }
}
} // namespace
} // namespace wendloft::test
