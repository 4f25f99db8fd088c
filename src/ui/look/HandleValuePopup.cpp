/*
 * The first part builds the WaveformSettings panel. It adds the controls its kind needs, and every
 * edit updates the Values and goes through commit. Commit wraps the apply function in a one-off
 * undo step unless a drag already holds one, then refreshes the controls from the values apply
 * returns. The second part is WaveformView's side: createHandleSettings reads the handle's current
 * values from the Session and builds apply and gesture functions that share one PopupMemo. These
 * refuse to write once the view, tape generation, shown clip or selection has moved on.
 * showHandleSettings opens the panel in an asynchronous call-out box at the handle.
 */
#include "ui/look/HandleValuePopup.h"

#include "ui/look/Fonts.h"
#include "ui/look/WaveformView.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace wendloft::ui
{
namespace
{
// The fixed layout in paint and resized assumes this width: 312-pixel rows are 340 minus a
// 14-pixel margin on each side.
constexpr float panelWidth = 340.0f;
const juce::Colour panelFill { 0xff211c19 };
const juce::Colour panelText { 0xfff5e9da };

// Volume 150, pitch 300; fade falls out of the switch to 190.
int heightFor(WaveformSettings::Kind kind)
{
    switch (kind)
    {
        case WaveformSettings::Kind::volume: return 150;
        case WaveformSettings::Kind::pitch: return 300;
        case WaveformSettings::Kind::fade: break;
    }
    return 190;
}

// A typed positive number, or nothing for empty, zero, negative or unreadable text.
std::optional<double> positiveNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    // Signs, exponents and units fail this character check, so "-2" or "1e3" give nothing.
    if (trimmed.isEmpty() || ! trimmed.containsOnly("0123456789."))
        return std::nullopt;
    const double number = trimmed.getDoubleValue();
    // Zero is refused here, so a speed or duration of 0 never reaches apply.
    if (! std::isfinite(number) || number <= 0.0)
        return std::nullopt;
    return number;
}

// A number typed into the value box ("-3", "+1.5", "250 ms", "2.5dB"), or nothing for text
// that does not read as one.
std::optional<double> typedValue(const juce::String& text, const juce::String& unit)
{
    auto number = text.trim();
    // The suffix is trimmed before comparing, so with " ms" both "250 ms" and "250ms" become
    // "250", case ignored.
    if (number.endsWithIgnoreCase(unit.trim()))
        number = number.dropLastCharacters(unit.trim().length()).trimEnd();
    const bool negative = number.startsWithChar('-');
    // Only one leading sign is taken off; "--3" leaves "-3", which then fails the digit check.
    if (negative || number.startsWithChar('+'))
        number = number.substring(1);
    // Needs at least one digit and at most one dot: "" and "." are refused, "1.5" is accepted.
    const bool oneNumber = number.containsOnly("0123456789.") && number.containsAnyOf("0123456789")
                        && number.indexOfChar('.') == number.lastIndexOfChar('.');
    if (! oneNumber)
        return std::nullopt;
    const double value = number.getDoubleValue();
    if (! std::isfinite(value))
        return std::nullopt;
    // Worked case: "-3" strips to "3", parses as 3 and returns -3.
    return negative ? -value : value;
}
} // namespace

WaveformSettings::WaveformSettings(Kind k, const juce::String& titleText, Values start, double longestFadeMs,
                                   Apply applyFunction, Gesture gestureFunction)
    : kind(k), title(titleText), values(start), apply(std::move(applyFunction)), gesture(std::move(gestureFunction))
{
    setSize((int) panelWidth, heightFor(kind));

    slider.setComponentID("handle-value");
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 88, 25);
    switch (kind)
    {
        case Kind::volume:
            slider.setRange(-60.0, 24.0, 0.01);
            slider.setTextValueSuffix(" dB");
            break;
        case Kind::pitch:
            slider.setRange(-12.0, 12.0, 0.01);
            slider.setTextValueSuffix(" st");
            break;
        case Kind::fade:
            // The max keeps the range at least 0 to 0.01 ms when the longest fade is zero, for
            // example a clip without a take.
            slider.setRange(0.0, std::max(longestFadeMs, 0.01), 0.01);
            slider.setTextValueSuffix(" ms");
            break;
    }
    // Text that is not a number leaves the value as it was (JUCE would read it as 0).
    slider.valueFromTextFunction = [this](const juce::String& text) {
        // An unreadable entry returns the slider's current value, so nothing changes.
        return typedValue(text, slider.getTextValueSuffix()).value_or(slider.getValue());
    };
    // Opens one undo step for the whole drag; dragging makes commit skip its own begin and end
    // while the drag lasts.
    slider.onDragStart = [this] {
        dragging = true;
        gesture(true);
    };
    slider.onDragEnd = [this] {
        gesture(false);
        dragging = false;
    };
    // Every movement commits at once, so a drag writes the document many times inside its single
    // step.
    slider.onValueChange = [this] {
        values.value = slider.getValue();
        commit(false);
    };
    addAndMakeVisible(slider);

    resetButton.setComponentID("handle-reset");
    // Zero means 0 dB, 0 semitones or a 0 ms fade; pitch also goes back to 100% speed with timing
    // kept.
    resetButton.onClick = [this] {
        values.value = 0.0;
        if (kind == Kind::pitch)
        {
            values.speed = 100.0;
            values.keepTempo = true;
        }
        commit(false);
    };
    addAndMakeVisible(resetButton);

    if (kind == Kind::pitch)
    {
        keepTiming.setComponentID("keep-tempo");
        keepTiming.setTooltip("Change pitch without changing playback speed or clip length. Untick for tape-style "
                              "pitch and speed together.");
        keepTiming.onClick = [this] {
            values.keepTempo = keepTiming.getToggleState();
            commit(false);
        };
        addAndMakeVisible(keepTiming);

        // At most 12 characters, digits and dots only; positiveNumber still checks what is typed.
        for (auto* editor : { &speedText, &durationText })
        {
            editor->setInputRestrictions(12, "0123456789.");
            addAndMakeVisible(*editor);
        }
        speedText.setComponentID("clip-speed");
        durationText.setComponentID("clip-duration");
        speedText.onReturnKey = speedText.onFocusLost = [this] { speedTyped(); };
        durationText.onReturnKey = durationText.onFocusLost = [this] { durationTyped(); };
    }

    if (kind == Kind::fade)
    {
        shapeBox.setComponentID("fade-shape");
        // Item IDs are shape plus one because ComboBox ID 0 means nothing selected; the loop
        // covers shapes 0 to 3.
        for (int shape = 0; shape < 4; ++shape)
            shapeBox.addItem(fadeShapeName((FadeShape) shape), shape + 1);
        shapeBox.onChange = [this] {
            values.shape = (FadeShape) (shapeBox.getSelectedId() - 1);
            commit(false);
        };
        addAndMakeVisible(shapeBox);
    }
    refresh();
}

WaveformSettings::~WaveformSettings()
{
    // A panel destroyed in the middle of a drag closes the gesture the drag opened.
    if (dragging)
        gesture(false);
}

void WaveformSettings::refresh()
{
    // No notifications here, so refreshing does not fire onValueChange or onClick and commit
    // again.
    slider.setValue(values.value, juce::dontSendNotification);
    keepTiming.setToggleState(values.keepTempo, juce::dontSendNotification);
    // Speed is shown with 2 decimals, duration with 4.
    speedText.setText(juce::String(values.speed, 2), false);
    durationText.setText(juce::String(values.duration, 4), false);
    shapeBox.setSelectedId((int) values.shape + 1, juce::dontSendNotification);
}

// Outside a drag each commit is its own begin and end pair, so it is one undo step. Afterwards the
// controls show what apply returned, such as a capped fade or the opening values when the edit was
// refused.
void WaveformSettings::commit(bool durationWasTyped)
{
    if (! dragging)
        gesture(true);
    values = apply(values, durationWasTyped);
    if (! dragging)
        gesture(false);
    refresh();
}

void WaveformSettings::speedTyped()
{
    if (const auto number = positiveNumber(speedText.getText()))
    {
        // Clamped to 50 to 200 percent, so typing 250 commits 200.
        values.speed = std::clamp(*number, 50.0, 200.0);
        commit(false);
    }
    else
        refresh();
}

void WaveformSettings::durationTyped()
{
    if (const auto number = positiveNumber(durationText.getText()))
    {
        // Not clamped here; apply turns the typed duration into a speed change.
        values.duration = *number;
        commit(true);
    }
    else
        refresh();
}

void WaveformSettings::paint(juce::Graphics& g)
{
    g.fillAll(panelFill);
    g.setColour(panelText);
    g.setFont(fonts::label(15.0f, true));
    g.drawFittedText(title, { 14, 12, 312, 28 }, juce::Justification::centredLeft, 1, 1.0f);
    // Only the pitch panel has the speed and duration rows and the hint text.
    if (kind != Kind::pitch)
        return;
    g.setFont(fonts::label(12.0f, false));
    g.drawText("Speed (%)", juce::Rectangle<int>(14, 130, 190, 26), juce::Justification::centredLeft);
    g.drawText("Duration (seconds)", juce::Rectangle<int>(14, 169, 190, 26), juce::Justification::centredLeft);
    g.drawFittedText("0.01 semitone = 1 cent. Speed: 50-200%.\nTrack pitch and effects still apply.",
                     { 14, 208, 312, 40 }, juce::Justification::centredLeft, 2);
}

void WaveformSettings::resized()
{
    slider.setBounds(14, 48, 312, 32);
    // Pinned 44 pixels above the bottom, so it follows each kind's height.
    resetButton.setBounds(240, getHeight() - 44, 86, 28);
    // Every control gets bounds, but only those added for this kind are visible, so keepTiming and
    // shapeBox never show together.
    keepTiming.setBounds(14, 88, 312, 28);
    speedText.setBounds(214, 130, 112, 26);
    durationText.setBounds(214, 169, 112, 26);
    shapeBox.setBounds(14, 94, 312, 26);
}

// -- The waveform view's side: reading and writing the handle's value -----------------------

namespace
{
using Target = WaveformView::Target;

bool isPreview(Target t)
{
    // The three preview targets are the temporary selection's handles.
    return t == Target::previewFadeIn || t == Target::previewFadeOut || t == Target::previewGain;
}

WaveformSettings::Kind kindFor(Target t)
{
    if (t == Target::clipPitch)
        return WaveformSettings::Kind::pitch;
    if (t == Target::clipVolume || t == Target::previewGain)
        return WaveformSettings::Kind::volume;
    // Any target that is not pitch, clip volume or preview gain reads as a fade.
    return WaveformSettings::Kind::fade;
}

juce::String titleFor(Target t)
{
    const juce::String owner = isPreview(t) ? "Temporary selection " : "Clip ";
    switch (t)
    {
        case Target::clipPitch: return owner + "pitch / time";
        case Target::clipVolume:
        case Target::previewGain: return owner + "volume";
        case Target::fadeIn:
        case Target::previewFadeIn: return owner + "fade in";
        // Fade out, preview fade out and every other target are titled "fade out".
        default: break;
    }
    return owner + "fade out";
}

// What a popup remembers from its opening; shared by its apply and gesture functions.
struct PopupMemo
{
    juce::Component::SafePointer<WaveformView> view;
    // Updated after each of the popup's own writes, so only changes made elsewhere invalidate it.
    uint64_t expectedTape = 0; // the generation of the tape it may change
    juce::Range<int64_t> selection;
    Target target = Target::none;
    WaveformSettings::Values opening;
};
} // namespace

std::unique_ptr<WaveformSettings> WaveformView::createHandleSettings(Target target)
{
    // Nothing is created while the session cannot edit; showHandleSettings then opens nothing.
    if (! session.canEdit())
        return nullptr;
    const bool preview = isPreview(target);
    const bool fadeInSide = target == Target::fadeIn || target == Target::previewFadeIn;
    const auto kind = kindFor(target);
    // Without a lane, track 0 and clip 0 are used.
    const int clipTrack = lane ? track : 0;
    const int clipIndex = lane ? clip : 0;

    // The values as the document holds them now.
    const auto readValues = [this, preview, fadeInSide, kind, clipTrack, clipIndex] {
        // Reads through this view; applyValues calls it only after checking that the view still
        // exists.
        const auto& shownClip = session.getClip(clipTrack, clipIndex);
        const auto& edit = laneEdit();
        const auto previewNow = session.getSelectionPreview();
        const double clipRate = shownClip.take != nullptr ? shownClip.take->sampleRate : session.getSampleRate();
        // Preview fades are counted at the session rate, clip fades at the take's rate, or at the
        // session rate when the clip has no take.
        const double rate = preview ? session.getSampleRate() : clipRate;
        WaveformSettings::Values v;
        if (kind == WaveformSettings::Kind::pitch)
            v.value = shownClip.playback.pitch;
        else if (kind == WaveformSettings::Kind::volume)
            v.value = preview ? previewNow.gainDb : edit.gain;
        else
        {
            const int64_t frames = preview ? (fadeInSide ? previewNow.fadeIn : previewNow.fadeOut)
                                           : (fadeInSide ? edit.fadeIn : edit.fadeOut);
            // Frames to milliseconds: 4410 frames at 44100 Hz give 100 ms.
            v.value = (double) frames * 1000.0 / rate;
        }
        v.keepTempo = shownClip.playback.keepTempo;
        // Playback speed is kept as a ratio and shown in percent: 1.0 reads as 100.
        v.speed = shownClip.playback.speed * 100.0;
        // The trim ends are mapped to the timeline and their distance is divided by the session
        // rate, so 96000 timeline frames at 48000 Hz read as 2 seconds.
        v.duration = (session.toTimeline(clipTrack, (double) edit.trimOut, clipIndex)
                      - session.toTimeline(clipTrack, (double) edit.trimIn, clipIndex))
                   / session.getSampleRate();
        v.shape = preview ? (fadeInSide ? previewNow.fadeInShape : previewNow.fadeOutShape)
                          : (fadeInSide ? edit.fadeInShape : edit.fadeOutShape);
        return v;
    };

    // Shared so that stillValid, apply and gesture all see one memo, including the expectedTape
    // that apply advances.
    auto memo = std::make_shared<PopupMemo>();
    memo->view = this;
    memo->expectedTape = session.getTapeGeneration();
    memo->selection = session.getSelection();
    memo->target = target;
    memo->opening = readValues();

    // False once the view is gone, editing is locked, another change moved the tape generation,
    // the advanced view shows a different track or clip, or, for a preview, the selection changed.
    const auto stillValid = [memo] {
        auto* view = memo->view.getComponent();
        if (view == nullptr)
            return false;
        auto& s = view->session;
        if (! s.canEdit() || s.getTapeGeneration() != memo->expectedTape)
            return false;
        if (s.getView() == Session::View::advanced
            && (s.getSelectedTrack() != view->track || s.getCurrentClip() != view->clip))
            return false;
        return ! isPreview(memo->target) || s.getSelection() == memo->selection;
    };

    auto applyValues = [memo, stillValid, readValues, preview, fadeInSide, kind](WaveformSettings::Values v,
                                                                                   bool durationTyped) {
        auto* const viewStillThere = memo->view.getComponent();
        // A refused edit writes nothing and returns the opening values, so the panel snaps back to
        // them.
        if (viewStillThere == nullptr || ! stillValid())
            return memo->opening;
        auto& view = *viewStillThere;
        auto& s = view.session;
        if (preview)
        {
            auto p = s.getSelectionPreview();
            if (kind == WaveformSettings::Kind::volume)
                p.gainDb = (float) v.value;
            else
            {
                // Milliseconds to frames with rounding: 100 ms at 48000 Hz gives 4800 frames.
                const int64_t frames = std::llround(s.getSampleRate() * v.value / 1000.0);
                auto& fade = fadeInSide ? p.fadeIn : p.fadeOut;
                // Capped so both fades fit the selection: with 10000 frames and a 3000-frame fade
                // out, the fade in is at most 7000.
                fade = std::min(frames, p.end - p.start - (fadeInSide ? p.fadeOut : p.fadeIn));
                (fadeInSide ? p.fadeInShape : p.fadeOutShape) = v.shape;
            }
            s.setSelectionPreview(p);
        }
        else if (kind == WaveformSettings::Kind::pitch)
        {
            auto playback = s.getClip(view.lane ? view.track : 0, view.lane ? view.clip : 0).playback;
            if (durationTyped)
                playback.speed = (float) (playback.speed * (readValues().duration / v.duration));
            else
            {
                playback.pitch = (float) v.value;
                // Percent back to a ratio: 150 becomes 1.5.
                playback.speed = (float) (v.speed / 100.0);
                playback.keepTempo = v.keepTempo;
            }
            s.setClipPlayback(playback);
        }
        else
        {
            EditState edit = s.getEdit();
            if (kind == WaveformSettings::Kind::volume)
                edit.gain = (float) v.value;
            else
            {
                const auto take = s.getTake();
                const double rate = take != nullptr ? take->sampleRate : s.getSampleRate();
                const int64_t frames = std::llround(v.value / 1000.0 * rate);
                // The room is the trimmed length less the other fade, so the two fades never
                // overlap past the clip.
                const int64_t room = edit.trimOut - edit.trimIn - (fadeInSide ? edit.fadeOut : edit.fadeIn);
                (fadeInSide ? edit.fadeIn : edit.fadeOut) = std::min(frames, room);
                (fadeInSide ? edit.fadeInOrigin : edit.fadeOutOrigin) = -1;
                (fadeInSide ? edit.fadeInShape : edit.fadeOutShape) = v.shape;
            }
            s.setEdit(edit);
        }
        // Adopts the generation of its own write, so the next apply still passes stillValid.
        memo->expectedTape = s.getTapeGeneration();
        view.repaint();
        // Re-reads the document, so the panel shows the caps and rounding it applied.
        return readValues();
    };

    auto gestureFunction = [memo, stillValid](bool begin) {
        auto* view = memo->view.getComponent();
        // Preview edits open and close no undo gesture.
        if (isPreview(memo->target) || view == nullptr)
            return;
        if (! begin)
            view->session.endEditGesture();
        else if (stillValid())
            view->session.beginEditGesture();
    };

    double longestFadeMs = 0.0;
    // Longest fade: the selection length in ms at the session rate, or the clip's trimmed length
    // at the take's rate; it stays 0 when there is no take.
    if (preview)
        longestFadeMs = (double) session.getSelection().getLength() * 1000.0 / session.getSampleRate();
    else if (const auto take = laneTake())
        longestFadeMs = (double) (laneEdit().trimOut - laneEdit().trimIn) * 1000.0 / take->sampleRate;

    return std::make_unique<WaveformSettings>(kind, titleFor(target), memo->opening, longestFadeMs,
                                              std::move(applyValues), std::move(gestureFunction));
}

void WaveformView::showHandleSettings(Target target)
{
    auto panel = createHandleSettings(target);
    if (panel == nullptr)
        return;
    const auto centre = handlePosition(target).roundToInt();
    // A 16-pixel square around the handle, in screen coordinates because the box gets no parent
    // component.
    const auto area = localAreaToGlobal(juce::Rectangle<int>(centre.x - 8, centre.y - 8, 16, 16));
    // The call-out box takes ownership of the panel.
    juce::CallOutBox::launchAsynchronously(std::move(panel), area, nullptr);
}
} // namespace wendloft::ui
