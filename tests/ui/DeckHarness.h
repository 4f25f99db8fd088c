/*
 * Provides two test doubles for deck tests. AnsweredDialogs records each menu, file chooser,
 * question, reveal and panel the deck asks for in a shared Log instead of showing it. TestDeck is
 * a DeckBase laid out at fixed bounds that owns such a Log and exposes its protected keys. A test
 * clicks a key, runs the posted messages, then reads the Log and calls the stored callback to
 * answer as a user would. Because the Log is a shared_ptr, a test can keep it, and the callbacks
 * in it, after the deck is destroyed.
 */
#pragma once

// A deck base on a harness Session, with dialogs the test answers: the menus it shows, the
// file choosers it opens and the questions it asks are kept for the test to look at and answer.

#include "support/MessageLoop.h"
#include "ui/deck/DeckBase.h"

#include <functional>
#include <optional>
#include <vector>

namespace wendloft::test
{
class AnsweredDialogs final : public ui::DeckDialogs
{
public:
    // Each new menu, file request or question replaces the stored callback, so only the latest can
    // be answered. Requests, questions and shown files, by contrast, accumulate in order.
    struct Log
    {
        std::optional<juce::PopupMenu> menu;
        // Points into the deck's components, so it is usable only while the deck lives.
        juce::Component* menuTarget = nullptr;
        std::function<void(int)> menuChosen;
        std::vector<FileRequest> requests;
        std::function<void(const juce::File&)> fileChosen;
        std::vector<Question> questions;
        std::function<void()> onYes;
        std::vector<juce::File> shown;
        // Owns the last panel shown, so the test can press its buttons; showing a new panel
        // destroys the previous one.
        std::unique_ptr<juce::Component> panel;
        juce::Component* panelAnchor = nullptr;
    };

    explicit AnsweredDialogs(std::shared_ptr<Log> l) : log(std::move(l)) {}

    void showMenu(const juce::PopupMenu& menu, juce::Component& target, std::function<void(int)> chosen) override
    {
        log->menu = menu;
        log->menuTarget = &target;
        log->menuChosen = std::move(chosen);
    }
    void chooseFile(const FileRequest& request, std::function<void(const juce::File&)> done) override
    {
        log->requests.push_back(request);
        log->fileChosen = std::move(done);
    }
    // The parent component is ignored; only the question and its yes action are kept.
    void ask(const Question& question, juce::Component*, std::function<void()> onYes) override
    {
        log->questions.push_back(question);
        log->onYes = std::move(onYes);
    }
    void show(const juce::File& target) override { log->shown.push_back(target); }
    void showPanel(std::unique_ptr<juce::Component> panel, juce::Component& anchor) override
    {
        log->panel = std::move(panel);
        log->panelAnchor = &anchor;
    }

private:
    std::shared_ptr<Log> log;
};

// The deck base with a face laid out as the simple deck lays out its shared parts.
class TestDeck final : public ui::DeckBase
{
public:
    explicit TestDeck(Session& s) : DeckBase(s, 1200, 780)
    {
        // log already exists here, because member initialisers run before the constructor body.
        setDialogs(std::make_unique<AnsweredDialogs>(log));
        // Empty app and input lists keep the source choices free of the machine's real programs
        // and devices.
        listApps = [] { return std::vector<AudioApp> {}; };
        listInputs = [] { return std::vector<InputDevice> {}; };
        placeKeys(48, 678, 66, 5, 86);
        cassette.setBounds(380, 100, 440, 280);
        leftMeter.setBounds(40, 100, 322, 152);
        rightMeter.setBounds(838, 100, 322, 152);
        counter.setBounds(270, 400, 660, 110);
        grip.setBounds(900, 600, 120, 30);
        sourceBox.setBounds(40, 560, 300, 26);
    }

    // Counts refreshes instead of laying out parts, so tests can see how often the base asked for
    // one.
    void refreshParts(double) override { ++partsRefreshed; }
    void zoomBy(double factor) override { zooms.push_back(factor); }
    // A fit is recorded as 0.0 among the zoom factors.
    void zoomToFit() override { zooms.push_back(0.0); }
    void paintStatic(juce::Graphics& g) override
    {
        paintBody(g);
        paintKeyLabels(g);
    }

    using DeckBase::albumKey;
    using DeckBase::autoRecSwitch;
    using DeckBase::batchKey;
    using DeckBase::cleanUpKey;
    using DeckBase::colorsKey;
    using DeckBase::counter;
    using DeckBase::cutKey;
    using DeckBase::ejectKey;
    using DeckBase::endKey;
    using DeckBase::fitKey;
    using DeckBase::grip;
    using DeckBase::keepKey;
    using DeckBase::loadKey;
    using DeckBase::loopSwitch;
    using DeckBase::louderKey;
    using DeckBase::modeSwitch;
    using DeckBase::normalizeKey;
    using DeckBase::pauseKey;
    using DeckBase::playKey;
    using DeckBase::quieterKey;
    using DeckBase::recKey;
    using DeckBase::redoKey;
    using DeckBase::refreshTick;
    using DeckBase::recSetupKey;
    using DeckBase::reverseKey;
    using DeckBase::saveKey;
    using DeckBase::sourceBox;
    using DeckBase::startKey;
    using DeckBase::stopKey;
    using DeckBase::timerKey;
    using DeckBase::undoKey;
    using DeckBase::zoomInKey;
    using DeckBase::zoomOutKey;

    // Shared with AnsweredDialogs, so tests read what the deck asked for through deck->log.
    std::shared_ptr<AnsweredDialogs::Log> log = std::make_shared<AnsweredDialogs::Log>();
    int partsRefreshed = 0;
    std::vector<double> zooms;
};

// Runs the messages posted so far (a button's click arrives as one).
inline void flushMessages()
{
    bool done = false;
    // Messages run in the order they were posted, so once this marker runs, every message posted
    // before it has run.
    juce::MessageManager::callAsync([&done] { done = true; });
    runMessagesUntil([&done] { return done; }, 5000);
}

inline void click(juce::Button& button)
{
    button.triggerClick();
    flushMessages();
}
} // namespace wendloft::test
