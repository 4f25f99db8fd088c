#pragma once

#include "model/Edit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace wendloft::ui
{
// The small panel in which the user types or slides the exact value of a waveform handle: the
// volume of a clip or of the temporary selection, the pitch of a clip with its speed and
// duration, or the length and curve of a fade. It knows nothing of the Session: every change
// goes to the apply function its creator gives, which writes it into the document and returns
// what the document now holds. Message thread only.
class WaveformSettings : public juce::Component
{
public:
    enum class Kind : int
    {
        volume = 0,
        pitch = 1,
        fade = 2
    };

    struct Values
    {
        double value = 0.0;    // dB (volume), semitones (pitch) or milliseconds (fade)
        double speed = 100.0;  // clip playback speed in percent (pitch)
        double duration = 0.0; // the clip's kept length on the timeline in seconds (pitch)
        bool keepTempo = true; // pitch changes keep the clip's timing (pitch)
        FadeShape shape = FadeShape::sCurve;
    };

    // Writes values into the document and returns what it now holds; durationTyped tells
    // that the duration, not the speed, was typed.
    using Apply = std::function<Values(Values values, bool durationTyped)>;
    // Opens (true) or closes (false) one undo step around a change.
    using Gesture = std::function<void(bool begin)>;

    WaveformSettings(Kind kind, const juce::String& title, Values values, double longestFadeMs, Apply apply,
                     Gesture gesture);
    ~WaveformSettings() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    Kind getKind() const { return kind; }
    const Values& getValues() const { return values; }

private:
    void refresh();
    void commit(bool durationTyped);
    void speedTyped();
    void durationTyped();

    Kind kind;
    juce::String title;
    Values values;
    Apply apply;
    Gesture gesture;
    juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::TextButton resetButton { "Reset" };
    juce::ToggleButton keepTiming { "Keep timing" };
    juce::TextEditor speedText;
    juce::TextEditor durationText;
    juce::ComboBox shapeBox;
    bool dragging = false;
};
} // namespace wendloft::ui
