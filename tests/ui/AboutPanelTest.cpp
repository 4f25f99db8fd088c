// The about panel: its texts and keys, and the update check it runs against a server of the
// test's own on 127.0.0.1: the status line, the notice of a newer version and the pages it
// opens, a check that gets no thread, and that a panel closed mid-check gets no answer, goes at
// once even while the name look-up hangs, and nothing crashes.
#include "support/FakeDesktopOpen.h"
#include "support/LocalHttpServer.h"
#include "support/MessageLoop.h"
#include "support/ScratchFolder.h"
#include "support/SessionHarness.h"
#include "support/StalledLookup.h"
#include "support/ThreadsRefused.h"
#include "ui/UiTestSupport.h"
#include "ui/WidgetTestSupport.h"
#include "ui/look/SkinList.h"
#include "ui/panels/AboutPanel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace wendloft::test
{
namespace
{
juce::TextButton& aboutKey(juce::Component& panel, const juce::String& text)
{
    for (auto* child : panel.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->getButtonText() == text)
            return *button;
    ADD_FAILURE() << "no key " << text;
    static juce::TextButton none;
    return none;
}

// A click on a key, as the user makes it, with the messages it posts run.
void clickKey(juce::TextButton& button)
{
    button.triggerClick();
    runMessagesFor(50);
}

class AboutPanelTest : public SessionTest
{
protected:
    AboutPanelTest()
    {
        startSession();
        setenv("WENDLOFT_TEST_UPDATE_URL", server.url().c_str(), 1);
    }
    ~AboutPanelTest() override { unsetenv("WENDLOFT_TEST_UPDATE_URL"); }

    std::unique_ptr<ui::AboutPanel> makePanel(const juce::File& terms = {})
    {
        auto panel = std::make_unique<ui::AboutPanel>(*session, terms);
        panel->setSize(440, 282);
        panel->onNotice = [this](const ui::UpdateNotice& shown) { notice = shown; };
        return panel;
    }

    // The server answers after a moment, so that the check's waiting state can be seen.
    void answer(std::string body, int delayMs = 300)
    {
        LocalHttpServer::Reply reply;
        reply.body = std::move(body);
        reply.delayMs = delayMs;
        server.setReply(reply);
    }

    // Presses CHECK FOR UPDATES and waits for the answer to reach the panel.
    void checkAndWait(ui::AboutPanel& panel)
    {
        clickKey(aboutKey(panel, "CHECK FOR UPDATES"));
        ASSERT_FALSE(aboutKey(panel, "CHECK FOR UPDATES").isEnabled()) << "the key waits for the answer";
        EXPECT_EQ(panel.getStatus(), "Asking the site...");
        EXPECT_TRUE(runMessagesUntil([&panel] { return aboutKey(panel, "CHECK FOR UPDATES").isEnabled(); }, 20000))
            << panel.getStatus();
    }

    LocalHttpServer server;
    ScratchFolder scratch;
    std::optional<ui::UpdateNotice> notice;
};

TEST_F(AboutPanelTest, TellsWhereTheTakesGoAndCreditsTheLibrariesThisBuildUses)
{
    auto panel = makePanel();
    const auto info = panel->infoText();
    EXPECT_TRUE(info.startsWith("Recordings are kept in " + session->getTakesFolder().getFullPathName() + "\n"));
    for (const char* library : { "JUCE", "Ogg Vorbis", "FLAC", "LAME", "FFmpeg", "Rubber Band", "libsndfile", "PulseAudio" })
        EXPECT_TRUE(info.contains(library)) << library;
    EXPECT_FALSE(info.contains("Apple")) << "no Apple library is linked here";
    EXPECT_EQ(panel->getStatus(), "");

    // Painted: the brand lettering in the skin's wave colour, on the band gradient.
    const auto image = paintComponent(*panel, 440, 282);
    const auto wave = ui::skin().wave;
    EXPECT_GT(countPixels(image, { 20, 14, 200, 30 }, [wave](juce::Colour c) { return closeColours(c, wave, 24); }), 30);
    EXPECT_PIXEL_NEAR(image, 430, 10, ui::skin().bandLight, 12);
}

TEST_F(AboutPanelTest, APointerRestingOnCheckForUpdatesShowsWhatItSends)
{
    auto panel = makePanel();
    panel->setVisible(true);
    auto* under = panel->getComponentAt(juce::Point<int>(105, 245));
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(tipShownOnHover(*under),
              "Asks pellinforth' site what the latest version is - the one time Wendloft connects to the internet, "
              "and only when you press this. Nothing about you is sent.");
}

TEST_F(AboutPanelTest, LicenceTermsOpensTheShippedTextAndIsOffWithoutOne)
{
    FakeDesktopOpen desktop;
    auto withoutTerms = makePanel(scratch.file("missing EULA.txt"));
    EXPECT_FALSE(aboutKey(*withoutTerms, "LICENCE TERMS").isEnabled());
    EXPECT_TRUE(aboutKey(*withoutTerms, "OPEN THE TAKES FOLDER").isEnabled());

    const auto terms = scratch.file("EULA.txt");
    ASSERT_TRUE(terms.replaceWithText("terms"));
    auto panel = makePanel(terms);
    ASSERT_TRUE(aboutKey(*panel, "LICENCE TERMS").isEnabled());
    clickKey(aboutKey(*panel, "LICENCE TERMS"));
    EXPECT_EQ(desktop.received(), juce::StringArray("1", terms.getFullPathName()));
}

TEST_F(AboutPanelTest, TheShippedTermsSitBesideTheProgram)
{
    const auto shipped = juce::File(WENDLOFT_TEST_DATA_DIR).getChildFile("../../resources/EULA.txt");
    ASSERT_TRUE(shipped.existsAsFile());
    for (const char* named : { "JUCE", "Rubber Band", "LAME", "FFmpeg", "libsndfile", "PulseAudio", "libcurl" })
        EXPECT_TRUE(shipped.loadFileAsString().contains(named)) << named;
    EXPECT_EQ(ui::AboutPanel::shippedTermsFile().getFileName(), "EULA.txt");
    EXPECT_EQ(ui::AboutPanel::shippedTermsFile().getParentDirectory().getFileName(), "Resources");
}

TEST_F(AboutPanelTest, OpenTheTakesFolderMakesItFirstOnAFreshInstall)
{
    FakeDesktopOpen desktop;
    const auto takes = session->getTakesFolder();
    ASSERT_TRUE(! takes.exists() || takes.deleteRecursively());
    auto panel = makePanel();
    clickKey(aboutKey(*panel, "OPEN THE TAKES FOLDER"));
    EXPECT_TRUE(takes.isDirectory());
    EXPECT_EQ(desktop.received(), juce::StringArray("1", takes.getFullPathName()));
}

TEST_F(AboutPanelTest, TheLatestVersionSaysSo)
{
    auto panel = makePanel();
    answer(R"({"version": "1.4.15"})");
    checkAndWait(*panel);
    EXPECT_EQ(panel->getStatus(), "You have the latest version, 1.4.15.");
    EXPECT_FALSE(notice.has_value());

    answer(R"({"version": "v1.4.16"})");
    checkAndWait(*panel);
    EXPECT_EQ(panel->getStatus(), "The update server's answer has no version number.");
    EXPECT_FALSE(notice.has_value());
}

TEST_F(AboutPanelTest, ANewerVersionIsAnnouncedWithThePagesItNames)
{
    struct Case
    {
        const char* document;
        const char* firstButton;
        const char* secondButton;
        const char* firstPage;
        const char* secondPage;
        bool digestLine;
    };
    const Case cases[] = {
        { R"({"version": " 1.5 ", "macDownloadUrl": "https://example.org/get", "macSha256": "ab12cd",
              "releaseNotesUrl": "https://example.org/notes"})",
          "Open the download page", "What's new", "https://example.org/get", "https://example.org/notes", true },
        { R"({"version": "1.5", "macDownloadUrl": "javascript:alert", "macSha256": "ab12cd",
              "releaseNotesUrl": "https://example.org/notes"})",
          "Open the download page", "What's new", "https://example.org/notes", "https://example.org/notes", false },
        { R"({"version": "1.5", "macDownloadUrl": "https://example.org/get"})",
          "Open the download page", "Not now", "https://example.org/get", "", false },
        { R"({"version": "1.5", "downloadUrl": "https://example.org/generic", "macSha256": "ab12cd"})",
          "OK", "Not now", "", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.document);
        notice.reset();
        auto panel = makePanel();
        answer(c.document);
        checkAndWait(*panel);
        EXPECT_EQ(panel->getStatus(), "Wendloft 1.5 is out.");
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->title, "Wendloft 1.5 is out");
        const juce::String message =
            "You have 1.4.15. The download page opens in your browser; Wendloft itself downloads nothing.";
        EXPECT_EQ(notice->message, c.digestLine ? message + "\n\nSHA-256 of the download: ab12cd" : message);
        EXPECT_EQ(notice->firstButton, c.firstButton);
        EXPECT_EQ(notice->secondButton, c.secondButton);
        EXPECT_EQ(notice->firstPage, c.firstPage);
        EXPECT_EQ(notice->secondPage, c.secondPage);
    }
}

TEST_F(AboutPanelTest, TheNoticesButtonsOpenTheirPagesInTheBrowser)
{
    FakeDesktopOpen desktop;
    updates::Latest latest;
    latest.version = "1.5";
    latest.macDownloadUrl = "https://example.org/get?a=1&b=$(id)";
    latest.releaseNotesUrl = "https://example.org/notes";
    const auto shown = ui::UpdateNotice::about(latest);
    shown.pressed(1);
    EXPECT_EQ(desktop.received(), juce::StringArray("1", "https://example.org/get?a=1&b=$(id)"));
    desktop.clear();
    shown.pressed(2);
    EXPECT_EQ(desktop.received(), juce::StringArray("1", "https://example.org/notes"));
    desktop.clear();
    shown.pressed(0);
    ui::UpdateNotice::about({ "1.5", {}, {}, {}, {}, {} }).pressed(1);
    EXPECT_TRUE(desktop.received(1000).isEmpty()) << "closing, or a button without a page, opens nothing";
}

TEST_F(AboutPanelTest, AnAnswersUpperCaseSchemeStillOpensItsPage)
{
    FakeDesktopOpen desktop;
    updates::Latest latest;
    ASSERT_EQ(updates::parseLatest(R"({"version": "1.5", "macDownloadUrl": "HTTPS://example.org/Get"})", latest), "");
    const auto shown = ui::UpdateNotice::about(latest);
    ASSERT_EQ(shown.firstButton, "Open the download page");
    shown.pressed(1);
    EXPECT_EQ(desktop.received(), juce::StringArray("1", "https://example.org/Get"));
}

TEST_F(AboutPanelTest, AFailureEndsInTheStatusLineAndTheKeyComesBack)
{
    auto panel = makePanel();
    LocalHttpServer::Reply tooLarge;
    tooLarge.body = std::string(updates::maxAnswerBytes + 1, ' ');
    tooLarge.delayMs = 300;
    server.setReply(tooLarge);
    checkAndWait(*panel);
    EXPECT_EQ(panel->getStatus(), "The update server's answer is not what Wendloft expects.");
    EXPECT_FALSE(notice.has_value());
}

// With no thread to be had for the check, the status line says it could not start, nothing is
// asked and the key comes back; pressed again once threads can be had, the check is made. Runs
// in a copy of the test program of its own.
TEST_F(AboutPanelTest, ACheckWithoutAThreadSaysSoAndTheNextOneIsMade)
{
    answer(R"({"version": "1.4.15"})");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto panel = makePanel();
            {
                const NoNewThreads refused;
                panel->checkForUpdates();
            }
            auto& key = aboutKey(*panel, "CHECK FOR UPDATES");
            runMessagesUntil([&key] { return key.isEnabled(); }, 20000);
            std::fprintf(stderr, "said: %s|key %d|asked %d\n", panel->getStatus().toRawUTF8(), (int) key.isEnabled(),
                         server.requestCount());
            checkAndWait(*panel);
            std::fprintf(stderr, "then: %s\n", panel->getStatus().toRawUTF8());
            panel.reset();
            endCopyOfTestProgram(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::HasSubstr("said: Wendloft can't start checking for updates - your computer is out of resources. "
                             "Close some programs and try again.|key 1|asked 0\n"
                             "then: You have the latest version, 1.4.15.\n"));
}

TEST_F(AboutPanelTest, OneCheckAtATime)
{
    auto panel = makePanel();
    answer(R"({"version": "1.4.15"})", 300);
    panel->checkForUpdates();
    panel->checkForUpdates();
    EXPECT_TRUE(runMessagesUntil([&] { return aboutKey(*panel, "CHECK FOR UPDATES").isEnabled(); }, 20000));
    EXPECT_EQ(server.requestCount(), 1) << panel->getStatus();
    EXPECT_EQ(panel->getStatus(), "You have the latest version, 1.4.15.");
}

TEST_F(AboutPanelTest, APanelClosedWhileTheServerIsSlowGetsNoAnswer)
{
    answer(R"({"version": "1.5", "releaseNotesUrl": "https://example.org/notes"})", 4000);
    auto panel = makePanel();
    juce::Component::SafePointer<ui::AboutPanel> watched(panel.get());
    panel->checkForUpdates();
    ASSERT_TRUE(runMessagesUntil([this] { return server.requestCount() == 1; }, 10000));
    panel.reset(); // cancels the connection and ends the worker
    runMessagesFor(300);
    EXPECT_EQ(watched.getComponent(), nullptr);
    EXPECT_FALSE(notice.has_value());
}

TEST_F(AboutPanelTest, APanelClosedWhileTheNameLookUpHangsGoesAtOnce)
{
    StalledLookup lookup;
    const auto address = std::string("https://") + StalledLookup::host + "/api/wendloft/latest";
    setenv("WENDLOFT_TEST_UPDATE_URL", address.c_str(), 1);
    auto panel = makePanel();
    panel->checkForUpdates();
    ASSERT_TRUE(lookup.waitUntilHanging(10000));
    panel.reset();
    EXPECT_EQ(lookup.gaveUp(), 0) << "closing the panel waited until the look-up gave up";
    runMessagesFor(100);
    EXPECT_FALSE(notice.has_value());
}

TEST_F(AboutPanelTest, AnAnswerPostedToAClosedPanelIsDropped)
{
    answer(R"({"version": "1.5", "releaseNotesUrl": "https://example.org/notes"})");
    auto panel = makePanel();
    panel->checkForUpdates();
    // The answer is posted but not yet delivered: the test runs no messages meanwhile.
    for (int i = 0; i < 500 && server.requestCount() == 0; ++i)
        juce::Thread::sleep(10);
    juce::Thread::sleep(300);
    panel.reset();
    runMessagesFor(300);
    EXPECT_FALSE(notice.has_value());
}
} // namespace
} // namespace wendloft::test
