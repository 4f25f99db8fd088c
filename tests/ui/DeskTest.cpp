// The desk on a harness Session: it shows the deck of the Session's view and tells the window
// its size, repaints in a new skin, and imports sound files dropped on it.
#include "support/MessageLoop.h"
#include "support/ScratchFolder.h"
#include "support/SessionHarness.h"
#include "support/SilentBus.h"
#include "support/TestServices.h"
#include "ui/UiTestSupport.h"
#include "ui/deck/AdvancedDeck.h"
#include "ui/deck/Desk.h"
#include "ui/deck/TrackHeader.h"
#include "ui/look/SkinList.h"

#include <gtest/gtest.h>

#include <thread>

namespace wendloft::test
{
namespace
{
juce::File writeWav(const juce::File& file, double seconds)
{
    const double rate = 48000.0;
    const int frames = (int) (rate * seconds);
    juce::AudioBuffer<float> buffer(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int f = 0; f < frames; ++f)
            buffer.setSample(c, f, 0.25f * std::sin(0.05f * (float) f));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, 2, 24, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    return file;
}

class DeskTest : public SessionTest
{
protected:
    DeskTest()
    {
        // The decks list RECORD FROM's inputs while the desk is built: no input devices here.
        ui::DeckBase::inputLister = [] { return std::vector<InputDevice> {}; };
        startSession();
        desk = std::make_unique<ui::Desk>(*session, false);
        desk->onDesignSize = [this](int w, int h) { designSizes.emplace_back(w, h); };
    }
    ~DeskTest() override
    {
        desk.reset();
        ui::setSkin(0);
        ui::DeckBase::inputLister = [] { return listInputDevices(); };
    }

    void waitWhileLoading()
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + 20000.0;
        while (session->getMode() == Session::Mode::loading && juce::Time::getMillisecondCounterHiRes() < until)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            session->update();
        }
    }

    std::unique_ptr<ui::Desk> desk;
    std::vector<std::pair<int, int>> designSizes;
    ScratchFolder scratch;
};

TEST_F(DeskTest, AViewSwitchShowsTheOtherDeckAndAsksForItsSize)
{
    EXPECT_EQ(&desk->getDeck(), dynamic_cast<ui::DeckBase*>(desk->getChildComponent(0)));
    EXPECT_TRUE(desk->getDeck().isVisible());

    session->setView(Session::View::advanced);
    session->dispatchPendingMessages();
    ASSERT_FALSE(designSizes.empty());
    EXPECT_EQ(designSizes.back(), std::make_pair(1500, 846));
    EXPECT_EQ(&desk->getDeck(), dynamic_cast<ui::DeckBase*>(desk->getChildComponent(1)));
    EXPECT_TRUE(desk->getChildComponent(1)->isVisible());
    EXPECT_FALSE(desk->getChildComponent(0)->isVisible());

    session->setView(Session::View::simple);
    session->dispatchPendingMessages();
    EXPECT_EQ(designSizes.back(), std::make_pair(1200, 780));
    EXPECT_TRUE(desk->getChildComponent(0)->isVisible());
}

// The deck a view switch shows is complete at once, its track rows among it: its own refresh
// timer can tick late on a busy machine, and a click meanwhile found no track there.
TEST_F(DeskTest, TheAdvancedDeckShowsItsTracksAsSoonAsTheViewSwitchShowsIt)
{
    session->setView(Session::View::advanced);
    session->dispatchPendingMessages();
    auto* deck = dynamic_cast<ui::AdvancedDeck*>(&desk->getDeck());
    ASSERT_NE(deck, nullptr);
    auto* header = deck->lanes.getHeader(1);
    ASSERT_NE(header, nullptr) << "the advanced deck shows no second track";
    // Track 2's arm key, where the user sees it on the deck.
    EXPECT_EQ(deck->getComponentAt(juce::Point<int>(69, 467)), &header->getArmKey());
}

TEST_F(DeskTest, AWideWindowShowsTheDeckAtTheHeightsScaleCentred)
{
    desk->setSize(1560, 390);
    const auto box = desk->getDeck().getBoundsInParent().toFloat();
    EXPECT_NEAR(box.getHeight(), 390.0f, 0.5f);
    EXPECT_NEAR(box.getWidth(), 600.0f, 0.5f);
    EXPECT_NEAR(box.getX(), 480.0f, 0.5f);
}

TEST_F(DeskTest, ASkinChangeRepaintsTheDeskInTheNewColours)
{
    desk->setSize(2400, 780); // room beside the deck shows the desk itself
    const auto before = paintComponent(*desk);
    ui::setSkin(1);
    desk->applySkinEverywhere();
    const auto after = paintComponent(*desk);
    EXPECT_PIXEL_NEAR(before, 0, 0, ui::getSkin(0).desk, 3);
    EXPECT_PIXEL_NEAR(after, 0, 0, ui::getSkin(1).desk, 3);
    int changed = 0; // the deck face is painted anew too
    for (int x = 620; x < 1780; x += 10)
        changed += pixelAt(before, x, 359) != pixelAt(after, x, 359) ? 1 : 0;
    EXPECT_GT(changed, 50);
}

TEST_F(DeskTest, DroppedSoundFilesAreImportedAtTheStartOfTheFirstTrackInOneStep)
{
    const auto a = writeWav(scratch.file("A.wav"), 0.5), b = writeWav(scratch.file("B.wav"), 0.25);
    const auto text = scratch.file("notes.txt");
    ASSERT_TRUE(text.replaceWithText("not sound"));
    const juce::StringArray files { a.getFullPathName(), text.getFullPathName(), b.getFullPathName() };

    EXPECT_FALSE(desk->isInterestedInFileDrag({ text.getFullPathName() }));
    ASSERT_TRUE(desk->isInterestedInFileDrag(files));
    desk->filesDropped(files, 10, 10);
    waitWhileLoading();

    const auto& tape = session->getTape();
    ASSERT_FALSE(tape.tracks.empty());
    EXPECT_EQ(tape.clipCount(), 2) << session->getStatus();
    EXPECT_EQ(SessionProbe::undoCount(*session), 1u);
}

TEST_F(DeskTest, FilesDroppedOnTheAdvancedLanesLandAtTheTrackAndTimeUnderThePointer)
{
    const auto take = writeWav(scratch.file("Take.wav"), 4.0);
    const auto dropped = writeWav(scratch.file("Dropped.wav"), 0.5);
    session->setView(Session::View::advanced);
    session->dispatchPendingMessages();
    desk->setSize(1500, 846); // the advanced deck at scale 1, so desk and deck points agree
    desk->filesDropped({ take.getFullPathName() }, 100, 100); // over the cassette: the selected track
    waitWhileLoading();
    ASSERT_TRUE(session->getTape().tracks[0].hasAudio()) << session->getStatus();
    desk->refreshShownDeck();

    auto& deck = dynamic_cast<ui::AdvancedDeck&>(desk->getDeck());
    // Inside the lanes at (40, 290): the second row, 100 px into the time axis.
    const juce::Point<int> onSecondRow { 40 + 176 + 100, 290 + 28 + 92 + 40 };
    const auto target = deck.lanes.fileDropTarget(onSecondRow - juce::Point<int>(40, 290));
    ASSERT_EQ(target.first, 1);
    ASSERT_GT(target.second, 0.0);

    desk->fileDragMove({ dropped.getFullPathName() }, onSecondRow.x, onSecondRow.y);
    EXPECT_EQ(deck.lanes.getDropRow(), 1);
    desk->fileDragMove({ dropped.getFullPathName() }, 100, 100);
    EXPECT_EQ(deck.lanes.getDropRow(), -1);
    desk->fileDragMove({ dropped.getFullPathName() }, onSecondRow.x, onSecondRow.y);
    desk->fileDragExit({ dropped.getFullPathName() });
    EXPECT_EQ(deck.lanes.getDropRow(), -1);

    desk->filesDropped({ dropped.getFullPathName() }, onSecondRow.x, onSecondRow.y);
    waitWhileLoading();
    EXPECT_EQ(deck.lanes.getDropRow(), -1);
    const auto& track = session->getTape().tracks[1];
    ASSERT_TRUE(track.hasAudio()) << session->getStatus();
    EXPECT_NEAR((double) track.clipSpan(0, session->getSampleRate()).getStart() / session->getSampleRate(),
                target.second, 0.001);
}

TEST_F(DeskTest, MoreThanSixteenDroppedFilesAreRefusedWithTheSessionsSentence)
{
    juce::StringArray files;
    for (int i = 0; i < 17; ++i)
        files.add(scratch.file("F" + juce::String(i) + ".wav").getFullPathName());
    desk->filesDropped(files, 10, 10);
    EXPECT_EQ(session->getStatus(), "Drop up to 16 audio files at a time.");
    EXPECT_EQ(session->getTape().clipCount(), 0);
}

TEST_F(DeskTest, KeysThatCannotBeTakenAreTriedOncePerChangeOfTheSetting)
{
    // No display to grab the keys on: every try fails and says so in the status line.
    unsetenv("DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    session->getSettings().setValue("globalHotkeys", true);
    ui::Desk interactiveDesk(*session, true);
    const juce::String cannot = "Other programs hold the keys for REC, PAUSE and MARK from any program, so Wendloft "
                                "could not take them (Wendloft's own keys still work in its window).";
    EXPECT_EQ(session->getStatus(), cannot);

    const auto settle = [this] {
        for (int i = 0; i < 5; ++i)
            session->dispatchPendingMessages();
    };
    session->setStatus("Recorded 00:04.0.", false);
    settle();
    EXPECT_EQ(session->getStatus(), "Recorded 00:04.0.");

    session->getSettings().setValue("globalHotkeys", false);
    session->sendChangeMessage();
    settle();
    EXPECT_EQ(session->getStatus(), "Recorded 00:04.0.");
    session->getSettings().setValue("globalHotkeys", true);
    session->sendChangeMessage();
    settle();
    EXPECT_EQ(session->getStatus(), cannot);
    session->setStatus("Stopped.", false);
    settle();
    EXPECT_EQ(session->getStatus(), "Stopped.");
}

// A Wayland desktop without global shortcuts, Wendloft's window on the test display.
class DeskOnTestDisplay : public DeskTest
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testDisplay().empty()) << missingService("WENDLOFT_TEST_DISPLAY", "The test display (Xvfb)");
        setenv("DISPLAY", testDisplay().c_str(), 1);
        setenv("XDG_SESSION_TYPE", "wayland", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wendloft-no-bus", 1);
    }
    void TearDown() override
    {
        unsetenv("DISPLAY");
        unsetenv("XDG_SESSION_TYPE");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
};

TEST_F(DeskOnTestDisplay, OnWaylandTheStatusSaysOnceThatTheKeysWorkOverX11WindowsOnly)
{
    const juce::String x11Only = "REC, PAUSE and MARK from any program work only while an X11 window is in front: "
                                 "this Wayland desktop does not let programs take keys for the whole desktop.";
    session->getSettings().setValue("globalHotkeys", true);
    ui::Desk interactiveDesk(*session, true);
    EXPECT_EQ(session->getStatus(), x11Only);
    EXPECT_EQ(ui::GlobalHotkeys::inUse,
              "REC Ctrl+Alt+Shift+R, PAUSE Ctrl+Alt+Shift+P, MARK Ctrl+Alt+Shift+M");

    session->setStatus("Stopped.", false);
    for (int i = 0; i < 5; ++i)
        session->dispatchPendingMessages();
    EXPECT_EQ(session->getStatus(), "Stopped.");
}

// The desktop is asked for the keys without waiting for it. Here its session bus takes the
// connection and never answers: once it has kept silent for a couple of seconds the keys go to
// X11, and the status says so then.
TEST_F(DeskOnTestDisplay, KeysThatGoToX11WhenTheDesktopNeverAnswersAreReportedThen)
{
    const ScratchFolder busFolder;
    const SilentBus bus(busFolder.file("bus"));
    ASSERT_TRUE(bus.isListening());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    session->getSettings().setValue("globalHotkeys", true);
    session->setStatus("Stopped.", false);
    ui::Desk interactiveDesk(*session, true);
    EXPECT_EQ(session->getStatus(), "Stopped.");
    const juce::String x11Only = "REC, PAUSE and MARK from any program work only while an X11 window is in front: "
                                 "this Wayland desktop does not let programs take keys for the whole desktop.";
    EXPECT_TRUE(runMessagesUntil([&] { return session->getStatus() == x11Only; }, 20000)) << session->getStatus();
    EXPECT_EQ(ui::GlobalHotkeys::inUse, "REC Ctrl+Alt+Shift+R, PAUSE Ctrl+Alt+Shift+P, MARK Ctrl+Alt+Shift+M");
}

TEST_F(DeskTest, ANonInteractiveDeskNeverTakesTheSystemWideKeys)
{
    session->getSettings().setValue("globalHotkeys", true);
    desk->applyHotkeys();
    session->sendChangeMessage();
    session->dispatchPendingMessages();
    EXPECT_EQ(ui::GlobalHotkeys::inUse, "");
}
} // namespace
} // namespace wendloft::test
