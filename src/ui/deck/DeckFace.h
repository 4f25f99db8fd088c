#pragma once

#include "session/Session.h"
#include "ui/look/CounterDisplay.h"

namespace wendloft::ui
{
// Everything the deck's refresh shows of the Session at one moment: the counter, the
// cassette, the key latches, which controls are enabled, the lamps, the PLAY caption and the
// window title. Reading it changes nothing; the deck hands each part to its widget, and each
// widget repaints only what differs from what it shows.
struct DeckFace
{
    using Counter = CounterDisplay::State;

    // Which controls take clicks.
    struct Enabled
    {
        bool transport = false;     // PLAY, START, END and the three zoom keys
        bool eject = false;
        bool load = false;
        bool save = false;
        bool selectionEdit = false; // CUT, KEEP, LOUDER, QUIETER, REVERSE and DRAG SECTION
        bool normalize = false;
        bool undo = false, redo = false;
        bool source = false;        // RECORD FROM and AUTO REC
        bool fullLevel = false;
        bool unblocked = false;     // the SIMPLE / ADVANCED switch and BATCH CONVERT
    };

    Counter counter;
    Enabled enabled;
    double cassettePosition = 0.0; // the position over the length of the material
    float tapeSpeed = 0.0f;
    juce::String takeName;
    bool hasTake = false;
    bool recording = false; // recording or paused in a recording
    juce::String playCaption;
    bool recLatched = false, playLatched = false, pauseLatched = false;
    float fullLevelAlpha = 0.45f;
    bool autoRecord = false;
    bool timerLit = false;
    juce::String timerTip;
    bool loopOn = false;
    bool advanced = false;
    juce::String title;

    // nowMs: the high-resolution millisecond counter, for the blink of the REC and PAUSE lamps.
    static DeckFace read(const Session& session, double nowMs);
    static juce::String playCaptionFor(Session::PlayMode mode);
};
} // namespace wendloft::ui
