/*
 * Lets the user set the Session's record timer from two rows of keys and two text boxes. The
 * constructor restores the last choices and texts from the settings. choose switches keys and
 * swaps the stop box between its FOR and UNTIL texts. work turns the current keys and texts into a
 * RecordTimer or an error sentence. paint calls preview, which calls work, so the line under the
 * keys follows each keystroke and the clock. setTheTimer calls work again before saving and
 * handing the timer over.
 */
#include "ui/panels/TimerPanel.h"

#include "model/PlatformText.h"
#include "model/TimeText.h"
#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"
#include "ui/panels/CallOut.h"

namespace wendloft::ui
{
namespace
{
constexpr const char* startError = "Type the time to start as 21:30.";
constexpr const char* stopError = "Type the time to stop as 23:00.";
constexpr const char* lengthError = "Type how long as 1:30 (an hour and a half) or 45 (minutes).";
constexpr const char* defaultFor = "1:00";
constexpr const char* defaultUntil = "23:00";

// Compares the calendar day, month and year of both times; preview uses it to say today or
// tomorrow.
bool sameDay(juce::Time a, juce::Time b)
{
    return a.getDayOfMonth() == b.getDayOfMonth() && a.getMonth() == b.getMonth() && a.getYear() == b.getYear();
}
} // namespace

TimerPanel::TimerPanel(Session& s) : session(s)
{
    for (auto* key : { &nowKey, &atKey, &stopKeys[0], &stopKeys[1], &stopKeys[2] })
        addAndMakeVisible(*key);
    addAndMakeVisible(startBox);
    addAndMakeVisible(stopBox);
    addAndMakeVisible(setKey);
    addAndMakeVisible(offKey);

    auto& settings = session.getSettings();
    // Any stored start choice above 0 means AT, with 1 as the default; the stored stop choice is
    // clamped to 0..2.
    startChoice = settings.getIntValue("timerStartChoice", 1) > 0 ? 1 : 0;
    stopChoice = juce::jlimit(0, 2, settings.getIntValue("timerStopChoice", 1));

    nowKey.onClick = [this] { choose(0, 0); };
    atKey.onClick = [this] { choose(0, 1); };
    for (int i = 0; i < 3; ++i)
        stopKeys[(size_t) i].onClick = [this, i] { choose(1, i); };

    style(startBox);
    style(stopBox);
    startBox.setText(settings.getValue("timerStartAt", "21:00"), false);
    // The FOR text falls back to the timerStopValue key, then to 1:00.
    forText = settings.getValue("timerForValue", settings.getValue("timerStopValue", defaultFor));
    untilText = settings.getValue("timerUntilValue", defaultUntil);
    stopBox.setText(stopChoice == 2 ? untilText : forText, false);

    setKey.onClick = [this] { setTheTimer(); };
    offKey.onClick = [this] { turnItOff(); };
    // TURN IT OFF is usable only while a timer is on.
    offKey.setEnabled(session.getTimer().on);

    nowKey.setToggleState(startChoice == 0, juce::dontSendNotification);
    atKey.setToggleState(startChoice == 1, juce::dontSendNotification);
    startBox.setEnabled(startChoice == 1);
    message.clear();
    setSize(width, height);
    repaint();
    // stopChoice is already current here, so this writes the box's text back into its own slot and
    // sets the stop keys and box state. It also swaps an unreadable text for its default.
    choose(1, stopChoice);
}

TimerPanel::~TimerPanel() = default;

juce::CallOutBox& TimerPanel::show(Session& session, juce::Component& anchor)
{
    return launchCallOut(std::make_unique<TimerPanel>(session), anchor);
}

void TimerPanel::style(juce::TextEditor& box)
{
    const auto& colours = skin();
    box.setFont(fonts::mono(16.0f));
    box.setJustification(juce::Justification::centred);
    box.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff0e0d0c));
    box.setColour(juce::TextEditor::textColourId, colours.vfd);
    box.setColour(juce::TextEditor::outlineColourId, colours.wave.withAlpha(0.35f));
    box.setColour(juce::TextEditor::focusedOutlineColourId, colours.wave);
    box.setSelectAllWhenFocused(true);
    // Typing only repaints; paint rebuilds the preview from the box texts.
    box.onTextChange = [this] { repaint(); };
}

void TimerPanel::choose(int row, int choice)
{
    if (row == 0)
    {
        // Any choice other than 0 means AT.
        startChoice = choice == 0 ? 0 : 1;
        nowKey.setToggleState(startChoice == 0, juce::dontSendNotification);
        atKey.setToggleState(startChoice == 1, juce::dontSendNotification);
        startBox.setEnabled(startChoice == 1);
    }
    else
    {
        // The one stop box serves FOR and UNTIL: keep what it held for the choice it leaves.
        if (stopChoice == 1)
            forText = stopBox.getText();
        else if (stopChoice == 2)
            untilText = stopBox.getText();
        stopChoice = juce::jlimit(0, 2, choice);
        for (int i = 0; i < 3; ++i)
            stopKeys[(size_t) i].setToggleState(i == stopChoice, juce::dontSendNotification);
        // UNTIL STOP needs no text, so the stop box is disabled, but its text is kept.
        stopBox.setEnabled(stopChoice != 0);
        // A saved text that no longer parses is shown as the default instead. An UNTIL text needs
        // parseClock of 0 or more, and a FOR text a length above 0.
        if (stopChoice == 2)
            stopBox.setText(TimeText::parseClock(untilText) >= 0 ? untilText : juce::String(defaultUntil), false);
        else if (stopChoice == 1)
            stopBox.setText(TimeText::parseLength(forText) > 0.0 ? forText : juce::String(defaultFor), false);
    }
    // Clearing the message lets the preview show the live reading again after a refused SET THE
    // TIMER.
    message.clear();
    repaint();
}

bool TimerPanel::work(Session::RecordTimer& timer, juce::String& error) const
{
    const auto now = juce::Time::getCurrentTime();
    // With UNTIL STOP chosen, seconds keeps the value this reset gives it. preview reads any value
    // of 0 or below as stopping by hand.
    timer = {};
    timer.on = true;

    if (startChoice == 0)
        timer.start = now;
    else
    {
        const int m = TimeText::parseClock(startBox.getText());
        if (m < 0)
        {
            error = startError;
            return false;
        }
        // A readable clock text gives the start through TimeText::nextAt, measured from now.
        timer.start = TimeText::nextAt(m, now);
    }

    if (stopChoice == 1)
    {
        timer.seconds = TimeText::parseLength(stopBox.getText());
        // Written as not-greater-than-zero, so zero, negative and NaN lengths are all refused.
        if (! (timer.seconds > 0.0))
        {
            error = lengthError;
            return false;
        }
    }
    else if (stopChoice == 2)
    {
        const int m = TimeText::parseClock(stopBox.getText());
        if (m < 0)
        {
            error = stopError;
            return false;
        }
        // The stop is found from the start, not from now, and the length is the gap in seconds
        // between the two.
        timer.seconds = (TimeText::nextAt(m, timer.start) - timer.start).inSeconds();
    }
    return true;
}

TimerPanel::Preview TimerPanel::preview() const
{
    // An error left by a refused SET THE TIMER is shown until a key choice clears it.
    if (message.isNotEmpty())
        return { message, true };
    Session::RecordTimer timer;
    juce::String error;
    if (! work(timer, error))
        return { error, true };

    juce::String text = "REC ";
    if (startChoice == 0)
        text << "now";
    else
        text << "at " << timer.start.formatted("%H:%M")
             << (sameDay(timer.start, juce::Time::getCurrentTime()) ? " today" : " tomorrow");
    if (timer.seconds <= 0.0)
        text << ", STOP by hand";
    else
        text << ", STOP after " << formatTime(timer.seconds, false) << " (at "
             << (timer.start + juce::RelativeTime::seconds(timer.seconds)).formatted("%H:%M") << ")";
    return { text, false };
}

void TimerPanel::setTheTimer()
{
    Session::RecordTimer timer;
    juce::String error;
    // Nothing is saved or handed over while the input is refused; the error becomes the message.
    if (! work(timer, error))
    {
        message = error;
        repaint();
        return;
    }
    auto& settings = session.getSettings();
    settings.setValue("timerStartChoice", startChoice);
    settings.setValue("timerStopChoice", stopChoice);
    settings.setValue("timerStartAt", startBox.getText());
    // The box's text goes into the slot of the current stop choice, so both the FOR and UNTIL
    // texts are saved, the other one as it was last left.
    if (stopChoice == 2)
        untilText = stopBox.getText();
    else if (stopChoice == 1)
        forText = stopBox.getText();
    settings.setValue("timerForValue", forText);
    settings.setValue("timerUntilValue", untilText);
    session.setTimer(timer);
    // The panel closes only after the timer is handed to the Session.
    dismissCallOut(*this);
}

void TimerPanel::turnItOff()
{
    Session::RecordTimer off;
    off.on = false;
    // Off is a timer with on false, start time 0 and no length.
    off.start = juce::Time(0);
    off.seconds = 0.0;
    session.setTimer(off);
    dismissCallOut(*this);
}

void TimerPanel::resized()
{
    nowKey.setBounds(90, 46, 70, 28);
    atKey.setBounds(166, 46, 52, 28);
    startBox.setBounds(226, 46, 90, 28);
    stopKeys[0].setBounds(90, 96, 100, 28);
    stopKeys[1].setBounds(196, 96, 52, 28);
    stopKeys[2].setBounds(254, 96, 64, 28);
    stopBox.setBounds(326, 96, 80, 28);
    setKey.setBounds(90, 166, 170, 32);
    offKey.setBounds(268, 166, 138, 32);
}

void TimerPanel::paint(juce::Graphics& g)
{
    const auto& colours = skin();
    const float w = (float) getWidth(), h = (float) getHeight();
    drawPanelFace(g, getLocalBounds().toFloat());

    g.setColour(colours.wave);
    g.setFont(fonts::label(14.0f, true));
    g.drawText("TIMER", juce::Rectangle<float>(16.0f, 12.0f, 200.0f, 20.0f), juce::Justification::centredLeft, false);

    g.setColour(colours.bandText);
    g.setFont(fonts::label(12.0f, true));
    g.drawText("REC", juce::Rectangle<float>(16.0f, 46.0f, 70.0f, 28.0f), juce::Justification::centredLeft, false);
    g.drawText("STOP", juce::Rectangle<float>(16.0f, 96.0f, 70.0f, 28.0f), juce::Justification::centredLeft, false);

    const auto line = preview();
    g.setColour(line.error ? juce::Colour(0xffffa08a) : colours.vfd);
    g.setFont(fonts::label(11.5f, false));
    g.drawFittedText(line.text, juce::Rectangle<int>(90, 132, 314, 28), juce::Justification::centredLeft, 2);

    g.setColour(colours.bandText.withAlpha(0.45f));
    g.setFont(fonts::label(9.0f, false));
    g.drawText(footnote(), juce::Rectangle<float>(16.0f, h - 24.0f, w - 32.0f, 14.0f), juce::Justification::centredLeft,
               false);
}

juce::String TimerPanel::footnote() const
{
    // The sentence depends on whether the Session could keep the computer awake.
    if (session.couldNotKeepAwake())
        return platformText("Keep Wendloft open. The PC could not be kept awake: set your PC not to sleep until it is done.");
    return platformText("Keep Wendloft open. The PC is kept awake until it is done.");
}
} // namespace wendloft::ui
