// What a waveform view draws inside its wave area: the waveform of one channel from the take's
// min/max reads, the gain regions, the envelope line with its fade shading, the handles, and
// the album dividers with their track numbers and song names. Every operation computes only
// the columns inside the graphics clip region, so the small strips a refresh repaints are cheap.
#include "ui/look/WaveformView.h"

#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

#include <cmath>
#include <optional>

namespace wendloft::ui
{
namespace
{
using Target = WaveformView::Target;

// readColumns compares edit frames per column with this: at 512 edit frames per pixel and 2-pixel
// columns the product reaches 1024, so the coarse read is used.
constexpr double coarseFramesPerColumn = 1024.0; // beyond this the take's overview is read
const juce::Colour boostColour { 0xffffc46b };
const juce::Colour cutColour { 0xff8ab8ff };
const juce::Colour pitchColour { 0xff72d8ed };
const juce::Colour previewColour { 0xfff7d58f };
const juce::Colour dividerColour { 0xff8ff0c8 };

// The least and greatest sample over edit frames [f0, f1) of one take channel, through the
// edit's segments laid end to end; (0, 0) without segments.
juce::Range<float> editMinMax(const Take& take, const EditState& edit, int channel, int64_t f0, int64_t f1, bool coarse)
{
    // any marks whether a segment has contributed, so the first range replaces the zero start
    // values instead of merging with them.
    bool any = false;
    float lo = 0.0f, hi = 0.0f;
    int64_t segmentStart = 0;
    for (const auto& segment : edit.segments)
    {
        // segmentStart is the edit frame where this segment begins, the sum of the lengths before
        // it.
        const int64_t segmentEnd = segmentStart + segment.length();
        const int64_t from = std::max(f0, segmentStart), to = std::min(f1, segmentEnd);
        if (from < to)
        {
            // Maps the overlap to take frames: forward segments count from start, reversed ones
            // back from end. For a reversed segment with start 100 and end 200 at edit 0, edit
            // frames [10, 20) read take frames [180, 190).
            const int64_t a = segment.reversed ? segment.end - (to - segmentStart) : segment.start + (from - segmentStart);
            const int64_t b = a + (to - from);
            const auto r = coarse ? take.getMinMaxCoarse(channel, a, b) : take.getMinMax(channel, a, b);
            lo = any ? std::min(lo, r.getStart()) : r.getStart();
            hi = any ? std::max(hi, r.getEnd()) : r.getEnd();
            any = true;
        }
        // Every later segment starts at or after f1, so the walk stops.
        if (segmentEnd >= f1)
            break;
        segmentStart = segmentEnd;
    }
    return { lo, hi };
}

// Moves a label off the fade handle at h: the label starts after it or ends before it.
void keepOffHandle(float& x, float& width, float h)
{
    const float right = x + width;
    // Handle near the start: with x 100, width 200 and handle 110, the label moves to 118 and its
    // width shrinks to 182, keeping its right edge. With the handle at 250 instead, x stays 100
    // and the width is cut to 142, ending 8 px before it.
    if (x - 8.0f < h && h < x + 30.0f)
    {
        x = h + 8.0f;
        width = std::max(0.0f, right - x);
    }
    else if (x + 30.0f <= h && h < right + 8.0f)
        width = std::max(0.0f, h - 8.0f - x);
}
} // namespace

juce::String WaveformView::dbText(float db)
{
    // Positive values get a plus and one decimal: 3 gives +3.0 dB, -1.5 gives -1.5 dB, and 0 gives
    // 0.0 dB.
    return (db > 0.0f ? "+" : "") + juce::String(db, 1) + " dB";
}

// Reads the min/max of every column from x = first (steps of w) up to last into `columns`,
// all before any is drawn: the reads of neighbouring columns then overlap in the memory system
// instead of each waiting behind the drawing of the one before.
void WaveformView::readColumns(const Take& take, int channel, float first, float last, float w)
{
    const auto& edit = laneEdit();
    const int64_t len = edit.timelineLength();
    // The slope of toEditPos per pixel times the timeline's tape frames per pixel gives edit
    // frames per pixel.
    const double editFramesPerPixel = std::abs(toEditPos(1.0) - toEditPos(0.0)) * timeline.framesPerPixel;
    const bool coarse = editFramesPerPixel * w >= coarseFramesPerColumn;
    // Holds the previous sub-frame column's sample value.
    std::optional<float> carried;
    columns.clear();
    for (float x = first; x < last; x += w)
    {
        const double e0 = toEditPos(frameAt(x)), e1 = toEditPos(frameAt(x + w));
        // Columns ending before the edit begins are skipped; the first column starting at or past
        // its end stops the loop.
        if (e1 <= 0.0)
            continue;
        if (e0 >= (double) len)
            break;
        const int64_t f0 = (int64_t) std::floor(std::max(e0, 0.0));
        // Each column reads at least one frame and never past the timeline's length.
        const int64_t f1 = std::min(len, std::max((int64_t) std::ceil(e1), f0 + 1));
        auto range = editMinMax(take, edit, channel, f0, f1, coarse);
        // When a column spans less than one frame, the read covers only one or two frames. Its
        // minimum stands for the column and is joined with the previous such column's value, so
        // the zoomed-in wave draws as connected bars.
        if (e1 - e0 < 1.0)
        {
            const float v = range.getStart();
            if (carried)
                range = { std::min(*carried, v), std::max(*carried, v) };
            carried = v;
        }
        // middle, the column's centre edit frame, decides trim and envelope gain in drawLane.
        columns.push_back({ x, (f0 + f1) / 2, range });
    }
}

void WaveformView::drawLane(juce::Graphics& g, juce::Rectangle<float> area, int channel, float scale)
{
    const auto& edit = laneEdit();
    const auto take = laneTake();
    if (take == nullptr)
        return;
    const auto& colours = skin();

    g.setColour(colours.wave.withAlpha(0.12f));
    g.fillRect(area.getX(), std::floor(area.getY() + area.getHeight() / 2.0f), area.getWidth(), 1.0f);

    // Columns are 1/scale pixels wide, so at scale 2 each is half a logical pixel.
    const float w = 1.0f / scale;
    const auto dirty = g.getClipBounds().toFloat();
    const float left = area.getX(), right = area.getRight();
    // first snaps to the column grid counted from left and starts one column early: with left 10,
    // w 0.5 and a clip starting at 33.3, first is 32.5. last ends one column past the clip; both
    // stay inside area.
    const float first = std::max(left, std::floor((dirty.getX() - left) / w) * w + left - w);
    const float last = std::min(dirty.getRight() + w, right);
    // Full-scale half-height leaves 2 px at top and bottom.
    const float a = area.getHeight() / 2.0f - 2.0f;
    const float c = area.getY() + area.getHeight() / 2.0f;
    const bool recording = recordingHere();
    // A channel beyond the take's last falls back to the last one, so a mono take draws its only
    // channel for any channel asked.
    readColumns(*take, std::min(channel, take->channels - 1), first, last, w);

    std::optional<juce::Colour> colourSet;
    for (const auto& column : columns)
    {
        float gain = 1.0f;
        juce::Colour colour = colours.wave;
        // While recording, columns draw at unity gain in the plain colour. Otherwise frames
        // outside the trim are dimmed and scaled by the plain linear gain instead of the envelope.
        if (! recording)
        {
            const bool kept = edit.trimIn <= column.middle && column.middle < edit.trimOut;
            gain = kept ? edit.envelopeAt(column.middle) : edit.linearGain();
            colour = kept ? colours.wave : colours.waveDim;
        }
        // The colour is set only when it differs from the last column's.
        if (colourSet != colour)
        {
            g.setColour(colour);
            colourSet = colour;
        }
        const float x = column.x;
        const float hi = column.range.getEnd() * gain, lo = column.range.getStart() * gain;
        const float top = c - std::clamp(hi, -1.0f, 1.0f) * a;
        const float bottom = c - std::clamp(lo, -1.0f, 1.0f) * a;
        // A height of at least one column width keeps silent stretches visible as a line.
        g.fillRect(x, top, w, std::max(w, bottom - top));
        // Values past full scale after gain are clamped to the edge and marked with red bars.
        // colourSet is cleared so the next column sets its own colour again.
        if (hi > 1.0f || lo < -1.0f)
        {
            g.setColour(colours.red);
            if (hi > 1.0f)
                g.fillRect(x, c - a, w, 2.5f);
            if (lo < -1.0f)
                g.fillRect(x, c + a - 2.5f, w, 2.5f);
            colourSet.reset();
        }
    }
}

void WaveformView::drawGainRegions(juce::Graphics& g, juce::Rectangle<float> area)
{
    for (const auto& region : laneEdit().gains)
    {
        const float x0 = (float) frameX((double) region.from), x1 = (float) frameX((double) region.to);
        const float from = std::max(area.getX(), x0), to = std::min(area.getRight(), x1);
        // Regions outside the area are skipped; the rest are clipped to it.
        if (to <= from)
            continue;
        // Positive dB draws in the boost colour, zero or negative in the cut colour.
        const auto k = region.db > 0.0f ? boostColour : cutColour;
        g.setColour(k.withAlpha(0.08f));
        g.fillRect(from, area.getY(), to - from, area.getHeight());
        g.setColour(k.withAlpha(0.55f));
        g.fillRect(from, std::floor(area.getBottom() - 2.0f), to - from, 1.0f);
        g.setFont(fonts::label(10.0f, true));
        drawVisibleText(g, dbText(region.db), juce::Rectangle<float>(from + 3.0f, area.getBottom() - 16.0f, 70.0f, 12.0f),
                        juce::Justification::centredLeft);
    }
}

void WaveformView::drawEnvelope(juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto& edit = laneEdit();
    // yAt clamps into [trimIn, trimOut - 1], which needs at least one kept frame.
    if (edit.trimOut <= edit.trimIn)
        return;
    const auto yAt = [&](float x) {
        const auto frame = std::clamp((int64_t) std::floor(toEditPos(frameAt(x))), edit.trimIn, edit.trimOut - 1);
        // Envelope gains above 1 are capped at the top of the area.
        return area.getBottom() - std::min(edit.envelopeAt(frame), 1.0f) * area.getHeight();
    };
    const auto dirty = g.getClipBounds().toFloat();
    // The span is limited to the kept frames, the area and the clip bounds widened by 3 px, so the
    // stroke's edges next to a repainted strip are redrawn too.
    const float xs = std::max({ (float) frameX((double) edit.trimIn), area.getX(), dirty.getX() - 3.0f });
    const float xe = std::min({ (float) frameX((double) edit.trimOut), area.getRight(), dirty.getRight() + 3.0f });
    if (xe <= xs)
        return;

    // Samples the envelope every 1.5 px; the last point reads just left of to, so it stays inside
    // the kept span.
    const auto lineBetween = [&](float from, float to, juce::Path& path, bool start) {
        if (start)
            path.startNewSubPath(from, yAt(from));
        for (float x = from + 1.5f; x < to; x += 1.5f)
            path.lineTo(x, yAt(x));
        path.lineTo(to, yAt(to - 0.01f));
    };

    // Darkens the area above the envelope between two frames: along the top left to right, then
    // back along the envelope line.
    const auto shade = [&](double fromFrame, double toFrame) {
        const float from = std::max(xs, (float) frameX(fromFrame)), to = std::min(xe, (float) frameX(toFrame));
        if (to <= from)
            return;
        juce::Path path;
        path.startNewSubPath(from, area.getY());
        path.lineTo(to, area.getY());
        path.lineTo(to, yAt(to - 0.01f));
        for (float x = to - 1.5f; x > from; x -= 1.5f)
            path.lineTo(x, yAt(x));
        path.lineTo(from, yAt(from));
        path.closeSubPath();
        g.setColour(juce::Colours::black.withAlpha(0.32f));
        g.fillPath(path);
    };
    // Fade ends are clamped into the kept span.
    const auto kept = [&](int64_t frame) { return (double) std::clamp(frame, edit.trimIn, edit.trimOut); };
    // A fade is measured from its origin when one is set (>= 0), else from the trim edge: with
    // trimIn 1000, no origin and fadeIn 500, frames 1000 to 1500 are shaded.
    if (edit.fadeIn >= 1)
        shade((double) edit.trimIn, kept((edit.fadeInOrigin < 0 ? edit.trimIn : edit.fadeInOrigin) + edit.fadeIn));
    if (edit.fadeOut >= 1)
        shade(kept((edit.fadeOutOrigin < 0 ? edit.trimOut : edit.fadeOutOrigin) - edit.fadeOut), (double) edit.trimOut);

    juce::Path line;
    lineBetween(xs, xe, line, true);
    // In the multitrack lanes, the envelope is dimmer on a lane that is not current.
    g.setColour(skin().cream.withAlpha(! lane || isCurrent() ? 0.85f : 0.45f));
    g.strokePath(line, juce::PathStrokeType(1.4f));
}

void WaveformView::drawHandles(juce::Graphics& g)
{
    const auto& colours = skin();
    const auto wave = lanesArea();
    for (auto target : { Target::clipPitch, Target::clipVolume, Target::fadeIn, Target::fadeOut })
    {
        const auto p = handlePosition(target);
        // Handles more than 10 px outside the wave area are skipped.
        if (p.x < wave.getX() - 10.0f || p.x > wave.getRight() + 10.0f)
            continue;
        const bool lit = highlighted(target);
        // A highlighted handle grows 1.5 px on each side.
        const float grow = lit ? 1.5f : 0.0f;
        const juce::Rectangle<float> r(p.x - 5.0f - grow, p.y - 5.0f - grow, 10.0f + 2 * grow, 10.0f + 2 * grow);
        if (target == Target::clipPitch)
        {
            g.setColour(pitchColour);
            g.fillEllipse(r);
            g.setColour(juce::Colours::black);
            g.setFont(fonts::label(9.0f, true));
            g.drawText("P", r, juce::Justification::centred, false);
            continue;
        }
        juce::Path shape;
        // Volume is a diamond; the two fade handles are squares.
        if (target == Target::clipVolume)
        {
            shape.startNewSubPath(r.getCentreX(), r.getY());
            shape.lineTo(r.getRight(), r.getCentreY());
            shape.lineTo(r.getCentreX(), r.getBottom());
            shape.lineTo(r.getX(), r.getCentreY());
            shape.closeSubPath();
        }
        else
            shape.addRectangle(r);
        g.setColour(juce::Colours::black.withAlpha(0.6f));
        // A black copy offset by 1 px gives the shape its shadow.
        g.fillPath(shape, juce::AffineTransform::translation(1.0f, 1.0f));
        g.setColour(lit ? colours.wave : colours.cream);
        g.fillPath(shape);
        g.setColour(juce::Colours::black.withAlpha(0.7f));
        g.strokePath(shape, juce::PathStrokeType(1.0f));
    }

    // Trim brackets rise 0.4 of the height above the bottom, at most 28 px.
    const float y0 = wave.getBottom() - std::min(0.4f * wave.getHeight(), 28.0f), y1 = wave.getBottom() - 2.0f;
    for (auto target : { Target::trimStart, Target::trimEnd })
    {
        const float x = handlePosition(target).x;
        if (x < wave.getX() - 8.0f || x > wave.getRight() + 8.0f)
            continue;
        // Arms point inward: right from the start, left from the end.
        const float arm = target == Target::trimStart ? 7.0f : -7.0f;
        juce::Path bracket;
        bracket.startNewSubPath(x + arm, y0);
        bracket.lineTo(x, y0);
        bracket.lineTo(x, y1);
        bracket.lineTo(x + arm, y1);
        g.setColour(juce::Colours::black.withAlpha(0.6f));
        g.strokePath(bracket, juce::PathStrokeType(4.5f), juce::AffineTransform::translation(1.0f, 1.0f));
        const bool lit = highlighted(target);
        g.setColour(lit ? colours.wave : colours.cream);
        g.strokePath(bracket, juce::PathStrokeType(lit ? 3.5f : 2.5f));
    }

    const auto selection = session.getSelection();
    // Selection handles and the gain preview are drawn only for a non-empty selection.
    if (selection.isEmpty())
        return;
    for (auto target : { Target::selectionStart, Target::selectionEnd })
    {
        const auto p = handlePosition(target);
        g.setColour(dragTarget == target || hoverTarget == target ? colours.wave : colours.cream);
        g.fillRoundedRectangle(p.x - 3.0f, p.y - 10.0f, 6.0f, 20.0f, 2.0f);
    }
    const auto preview = session.getSelectionPreview();
    const float from = std::max(wave.getX(), (float) xFor((double) selection.getStart()));
    const float to = std::min(wave.getRight(), (float) xFor((double) selection.getEnd()));
    juce::Path previewLine;
    // Samples the preview gain each pixel, capped at 1, and maps 0..1 onto the height less 58 px,
    // above a 22 px bottom margin.
    for (float x = from; x <= to; x += 1.0f)
    {
        const float y = (wave.getBottom() - 22.0f)
                      - std::min(preview.gainAt((int64_t) frameAt(x)), 1.0f) * (wave.getHeight() - 58.0f);
        if (x == from)
            previewLine.startNewSubPath(x, y);
        else
            previewLine.lineTo(x, y);
    }
    g.setColour(previewColour);
    g.strokePath(previewLine, juce::PathStrokeType(1.4f));
    for (auto target : { Target::previewFadeIn, Target::previewFadeOut })
    {
        const auto p = handlePosition(target);
        // The preview fade handles reuse previewColour, still set from the line.
        g.fillRect(p.x - 4.0f, p.y - 4.0f, 8.0f, 8.0f);
    }

    const auto knob = handlePosition(Target::previewGain);
    const bool lit = highlighted(Target::previewGain);
    // The knob grows 3 px when highlighted.
    const float diameter = 14.0f + (lit ? 3.0f : 0.0f);
    const auto circle = juce::Rectangle<float>(diameter, diameter).withCentre(knob);
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.fillEllipse(circle.translated(1.0f, 1.0f));
    g.setColour(lit ? colours.wave : previewColour);
    g.fillEllipse(circle);
    g.setColour(juce::Colours::black.withAlpha(0.8f));
    g.drawEllipse(circle, 1.0f);
    // A horizontal bar and a short tick rising to the centre mark the knob.
    g.fillRect(knob.x - 3.5f, knob.y - 0.6f, 7.0f, 1.2f);
    g.fillRect(knob.x - 0.6f, knob.y - 0.5f - 3.0f, 1.2f, 3.0f);
}

void WaveformView::drawDividers(juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto& dividers = session.getDividers();
    if (dividers.empty())
        return;
    const auto& colours = skin();
    const auto& edit = laneEdit();
    // Screen x of the fade-in end and the fade-out start, which song labels keep clear of.
    const float xf1 = (float) frameX((double) (edit.trimIn + edit.fadeIn));
    const float xf2 = (float) frameX((double) (edit.trimOut - edit.fadeOut));
    const auto songs = session.getAlbumSongs();
    const auto trackSongs = session.getAlbumTrackSongs();
    // Out-of-range indices give an empty name, which label skips.
    const auto songName = [&](int index) {
        return index >= 0 && index < (int) songs.size() ? songs[(size_t) index].describe() : juce::String();
    };
    const auto label = [&](const juce::String& name, float x, float y, float avail, float height) {
        // With 40 px or less of room nothing is drawn; labels are also capped at 260 px wide.
        if (name.isEmpty() || avail <= 40.0f)
            return;
        float width = std::min(260.0f, avail);
        keepOffHandle(x, width, xf1);
        keepOffHandle(x, width, xf2);
        // A label squeezed to 40 px or less by the fade handles is dropped.
        if (width > 40.0f)
            drawVisibleText(g, name, { x, y, width, height }, juce::Justification::centredLeft);
    };
    g.setFont(fonts::label(10.0f, true));

    const float xs = (float) frameX((double) edit.trimIn);
    // Track 1 is marked at the trim start, still drawn up to 30 px left of the area.
    if (xs >= area.getX() - 30.0f && xs <= area.getRight())
    {
        g.setColour(dividerColour.withAlpha(0.7f));
        g.drawText("1", juce::Rectangle<float>(xs + 4.0f, area.getY() + 3.0f, 22.0f, 14.0f),
                   juce::Justification::centredLeft, false);
        float end = area.getRight();
        // Track 1's name runs up to the first divider that starts an album track; dividers that
        // start none do not limit it.
        for (size_t j = 0; j < dividers.size(); ++j)
            if (albumTrackStartedBy((int) j) >= 0)
            {
                end = (float) xFor((double) dividers[j]);
                break;
            }
        label(songName(trackSongs.empty() ? -1 : trackSongs.front()), xs + 16.0f, area.getY() + 3.0f, end - xs - 24.0f,
              14.0f);
    }

    for (size_t j = 0; j < dividers.size(); ++j)
    {
        const float x = (float) xFor((double) dividers[j]);
        // Only dividers from 30 px left to 4 px right of the area are drawn.
        if (x < area.getX() - 30.0f || x > area.getRight() + 4.0f)
            continue;
        const bool lit = dragDivider == (int) j && (dragTarget == Target::divider || hoverTarget == Target::divider);
        const int k = albumTrackStartedBy((int) j);
        // A divider that starts no album track is a faint 1 px line, brighter while hovered or
        // dragged, with no badge or name.
        if (k < 0)
        {
            g.setColour(dividerColour.withAlpha(lit ? 0.6f : 0.25f));
            g.fillRect(x - 0.5f, area.getY(), 1.0f, area.getHeight());
            continue;
        }
        const auto mark = lit ? colours.wave : dividerColour.withAlpha(0.85f);
        g.setColour(mark);
        g.fillRect(x - 1.0f, area.getY(), 2.0f, area.getHeight());
        const juce::Rectangle<float> badge(x, area.getY() + 2.0f, 24.0f, 15.0f);
        g.fillRoundedRectangle(badge, 3.0f);
        g.setColour(juce::Colours::black.withAlpha(0.85f));
        // The badge shows the album track number, counted from 1.
        g.drawText(juce::String(k + 1), badge, juce::Justification::centred, false);
        // The name runs to the next divider, whether or not it starts a track, or else to the
        // area's right edge.
        const float end = j + 1 < dividers.size() ? (float) xFor((double) dividers[j + 1]) : area.getRight();
        g.setColour(dividerColour.withAlpha(0.85f));
        // The name comes from song index j + 1, the divider's position, not from the track number
        // k.
        label(songName((int) j + 1), x + 28.0f, area.getY() + 2.0f, end - (x + 24.0f) - 8.0f, 15.0f);
    }
}
} // namespace wendloft::ui
