// Painting a waveform view: the layers of the single view and of a lane view, the empty
// screen's texts, the time ruler, the title tab, the playhead, the scissors line and the
// bubble that names the handle under the pointer.
#include "ui/look/WaveformView.h"

#include "model/PlatformText.h"
#include "model/TimeText.h"
#include "session/SessionModes.h"
#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

#include <cmath>

namespace wendloft::ui
{
namespace
{
using Target = WaveformView::Target;

// Fixed fills for the current lane's background, the title tab of the current and of other lanes,
// and the bubble behind the handle text.
const juce::Colour laneCurrentFill { 0xff1d1914 };
const juce::Colour tabCurrent { 0xff5b4f3d };
const juce::Colour tabOther { 0xff3a3328 };
const juce::Colour bubbleFill { 0xe0201c17 };

void fillVerticalGradient(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour top, juce::Colour bottom,
                          float corner)
{
    // The gradient runs from the top to the bottom of the area and does not change across it; the
    // shape is rounded by the given corner.
    g.setGradientFill(juce::ColourGradient(top, 0.0f, area.getY(), bottom, 0.0f, area.getBottom(), false));
    g.fillRoundedRectangle(area, corner);
}

// Fills whole rows of pixels with an opaque vertical gradient, each row in the one colour the
// renderer gives it (read from a one-pixel strip it paints with the same gradient), without
// the renderer's blending of every pixel.
void fillGradientRows(juce::Graphics& g, const juce::ColourGradient& gradient, juce::Rectangle<int> rows)
{
    // The strip is as tall as the bottom row, so strip row y is the screen row y. It is not
    // cleared, and only the rows painted into it are read.
    juce::Image strip(juce::Image::ARGB, 1, rows.getBottom(), false);
    {
        // The strip's Graphics lives in its own scope, so its painting is finished before the
        // pixels are read.
        juce::Graphics stripGraphics(strip);
        stripGraphics.setGradientFill(gradient);
        stripGraphics.fillRect(0, rows.getY(), 1, rows.getHeight());
    }
    const juce::Image::BitmapData pixels(strip, juce::Image::BitmapData::readOnly);
    // Neighbouring rows that come out in the same colour are merged into one rectangle. Example:
    // rows 10 to 19 in one colour and 20 to 24 in another take two fills.
    for (int y = rows.getY(); y < rows.getBottom();)
    {
        const auto colour = pixels.getPixelColour(0, y);
        int end = y + 1;
        while (end < rows.getBottom() && pixels.getPixelColour(0, end) == colour)
            ++end;
        g.setColour(colour);
        g.fillRect(rows.getX(), y, rows.getWidth(), end - y);
        y = end;
    }
}

// The screen's vertical gradient. Blended pixel by pixel over a wide screen it costs more than
// everything drawn on it; yet where the rounded shape covers whole pixels of a row and the
// colours are opaque, the row comes out in one colour, so those rows are filled solid and the
// renderer paints only the rounded corners. Under a scaling transform one row of the view is
// several rows of pixels, and the whole shape is left to the renderer.
void fillScreenGradient(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour top, juce::Colour bottom,
                        float corner)
{
    const juce::ColourGradient gradient(top, 0.0f, area.getY(), bottom, 0.0f, area.getBottom(), false);
    // The whole-pixel rows inside the area, leaving out the corner radius at the top and bottom.
    // Example: y from 10.3 to 200 with corner 4 gives rows 15 up to 196.
    const auto rows = juce::Rectangle<int>::leftTopRightBottom(
        (int) std::ceil(area.getX()), (int) std::ceil(area.getY() + corner), (int) std::floor(area.getRight()),
        (int) std::floor(area.getBottom() - corner));
    // The saved state keeps the excluded rows from clipping anything painted after this call.
    juce::Graphics::ScopedSaveState state(g);
    // Solid rows are only used when the gradient is opaque, pixels map one to one, and the rows
    // are not empty and meet the area being redrawn; otherwise the renderer draws everything.
    if (gradient.isOpaque() && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f && ! rows.isEmpty()
        && g.clipRegionIntersects(rows))
    {
        fillGradientRows(g, gradient, rows);
        // Once the solid rows are excluded, the rounded fill below only paints the corner bands.
        g.excludeClipRegion(rows);
    }
    fillVerticalGradient(g, area, top, bottom, corner);
}

// A length of the edit or preview as the bubble writes it.
juce::String lengthText(double seconds)
{
    // Under ten seconds the length shows two decimals, so 3.456 s reads "3.46 s"; from ten seconds
    // formatTime writes it.
    return seconds < 10.0 ? juce::String(seconds, 2) + " s" : formatTime(seconds, true);
}

// The major ruler step in seconds: the first that is at least 78 px wide.
double majorStep(double secondsPerPixel)
{
    // Example: 0.01 seconds per pixel needs a step of 0.78 s or more, which gives 1 s; when every
    // step is too narrow, the step is 3600 s.
    static constexpr double steps[] = { 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10,
                                        15, 30, 60, 120, 300, 600, 900, 1800 };
    for (double step : steps)
        if (step / secondsPerPixel >= 78.0)
            return step;
    return 3600.0;
}

juce::String rulerLabel(double t, double major)
{
    if (major < 0.1)
    {
        // Steps under 0.1 s add milliseconds: the fraction of t times 1000, rounded, and taken
        // modulo 1000 so a fraction rounding to 1000 shows 000. Example: t = 2.0456 adds ".046".
        const int millis = (int) std::lround((t - std::floor(t)) * 1000.0) % 1000;
        return formatTime(t, false) + "." + juce::String(millis).paddedLeft('0', 3);
    }
    // Steps of 0.1 s up to 1 s ask formatTime for its finer form; longer steps ask for the plain
    // one.
    return formatTime(t, major < 1.0);
}

void drawDashedVertical(juce::Graphics& g, float x, float top, float bottom, float dash, float width)
{
    // Dashes and gaps are the same length.
    const float pattern[] = { dash, dash };
    g.drawDashedLine(juce::Line<float>(x, top, x, bottom), pattern, 2, width);
}
} // namespace

bool WaveformView::recordingHere() const
{
    // True only while recording, and only for the view of the track being recorded.
    return isRecordingMode(session.getMode()) && session.getRecordingTrack() == track;
}

bool WaveformView::highlighted(Target target) const
{
    // A drag lights only its own target; hover lights a target only while nothing is dragged.
    return dragTarget == target || (dragTarget == Target::none && hoverTarget == target);
}

void WaveformView::paint(juce::Graphics& g)
{
    const auto& tracks = session.getTape().tracks;
    // A lane whose track has a take and a list of extra clips; the same test hitTest makes.
    const bool extraClips = lane && track >= 0 && track < (int) tracks.size() && tracks[(size_t) track].take != nullptr
                         && ! tracks[(size_t) track].clips.empty();
    const auto& edit = laneEdit();
    // Lanes for any clip after the first, with extra clips, or with either fade counted from an
    // origin, are clipped to the clip's rectangle before the background, so the background too
    // stays inside the clip.
    if (lane && (clip > 0 || extraClips || edit.fadeInOrigin >= 0 || edit.fadeOutOrigin >= 0))
        g.reduceClipRegion(clipBounds().getSmallestIntegerContainer());

    paintBackground(g);
    const auto wave = lanesArea();
    // A take with no length gets the empty screen and nothing else.
    if (lengthOf(laneTake()) == 0)
    {
        drawEmpty(g, wave);
        return;
    }
    // The lanes area always bounds what follows, and lanes with extra clips are held to the clip's
    // rectangle again after the background.
    if (extraClips)
        g.reduceClipRegion(clipBounds().getSmallestIntegerContainer());
    g.reduceClipRegion(wave.toNearestInt());

    // Layers are painted from bottom to top. While this track records, the cut parts, gain
    // regions, envelope, handles and dividers are left out, but the wave, joins, selection, tab,
    // playhead, scissors line and bubble stay.
    const bool recording = recordingHere();
    if (! recording)
        paintCutParts(g, wave);
    paintWave(g, wave);
    paintJoins(g, wave);
    if (! recording)
        drawGainRegions(g, wave);
    paintSelection(g, wave);
    if (! recording)
    {
        drawEnvelope(g, wave);
        if (session.canEdit() && isCurrent())
            drawHandles(g);
    }
    paintTitleTab(g);
    if (isCurrent() && ! recording)
        drawDividers(g, wave);
    paintPlayhead(g, wave);
    paintScissors(g, wave);
    paintDescription(g, wave);
}

void WaveformView::paintBackground(juce::Graphics& g)
{
    const auto& colours = skin();
    const auto bounds = getLocalBounds().toFloat();
    if (lane)
    {
        // A lane is a flat fill with a dark 1 px line along its bottom and no ruler.
        g.fillAll(isCurrent() ? laneCurrentFill : colours.screen);
        g.setColour(juce::Colours::black.withAlpha(0.7f));
        g.fillRect(0.0f, bounds.getHeight() - 1.0f, bounds.getWidth(), 1.0f);
        return;
    }
    // What an opaque layer covers whole never shows: the case under the screen, and the
    // screen under the ruler's own fill, are left out (a large gradient is the dearest thing
    // on this screen to paint).
    const auto screen = screenArea();
    {
        juce::Graphics::ScopedSaveState unclipped(g);
        // When the screen colour is opaque, the case is not painted inside the screen, shrunk 1 px
        // at the sides and 5 px at the top and bottom, so the case still shows around the screen's
        // 4 px corners.
        if (colours.screen.isOpaque())
            g.excludeClipRegion(screen.reduced(1.0f, 5.0f).getSmallestIntegerContainer());
        g.setColour(juce::Colours::black.withAlpha(0.4f));
        // A dark shadow 2 px below, then the case gradient over it.
        g.fillRoundedRectangle(bounds.translated(0.0f, 2.0f), 9.0f);
        fillVerticalGradient(g, bounds, juce::Colour(0xff262626), juce::Colour(0xff0c0c0c), 9.0f);
    }
    {
        juce::Graphics::ScopedSaveState unclipped(g);
        // The ruler is left out of the screen gradient because drawRuler fills its area just
        // after.
        g.excludeClipRegion(rulerArea().toNearestInt());
        fillScreenGradient(g, screen, juce::Colour(0xff1a1611), colours.screen, 4.0f);
    }
    drawRuler(g, rulerArea(), session, timeline, lanesArea().getX());
    // A 10 px shadow along the top of the screen fades to transparent; it is never taller than the
    // screen.
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(0.5f), 0.0f, screen.getY(),
                                           juce::Colours::transparentBlack, 0.0f, screen.getY() + 10.0f, false));
    g.fillRect(screen.withHeight(std::min(10.0f, screen.getHeight())));
    drawRecess(g, bounds, 9.0f);
}

void WaveformView::drawEmpty(juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto& colours = skin();
    g.setColour(colours.wave.withAlpha(0.12f));
    // A faint 1 px line marks the middle of the empty lanes.
    g.fillRect(area.getX(), area.getY() + area.getHeight() / 2.0f, area.getWidth(), 1.0f);
    if (lane)
    {
        g.setColour(colours.wave.withAlpha(0.35f));
        g.setFont(fonts::label(11.5f, false));
        // Only the lane being recorded says "Listening..."; the others show how to fill them.
        const auto text = recordingHere() ? "Listening..." : "Empty - arm it (R) and press REC, or LOAD a sound onto it";
        g.drawText(text, juce::Rectangle<float>(area.getX() + 12.0f, area.getY(), std::max(area.getWidth() - 24.0f, 0.0f),
                                                area.getHeight()),
                   juce::Justification::centredLeft, false);
        return;
    }
    g.setColour(colours.wave.withAlpha(0.75f));
    g.setFont(fonts::label(17.0f, true));
    // The main line is centred in the top 82 % of the area, and the second line is centred in the
    // band from 30 % down to the bottom.
    const auto upper = area.withHeight(area.getHeight() - 0.18f * area.getHeight());
    if (isRecordingMode(session.getMode()))
    {
        // While recording, the single view only says whether it waits for sound or listens.
        g.drawText(session.isWaitingForSound() ? "Waiting for sound..." : "Listening...", upper,
                   juce::Justification::centred, false);
        return;
    }
    g.drawText(platformText("Press REC to record what your PC is playing"), upper, juce::Justification::centred, false);
    g.setColour(colours.wave.withAlpha(0.45f));
    g.setFont(fonts::label(13.0f, false));
    g.drawText("or LOAD a sound file (WAV, MP3, FLAC, AIFF, Ogg) to edit it",
               juce::Rectangle<float>(area.getX(), area.getY() + 0.3f * area.getHeight(), area.getWidth(),
                                      0.7f * area.getHeight()),
               juce::Justification::centred, false);
}

void WaveformView::paintCutParts(juce::Graphics& g, juce::Rectangle<float> wave)
{
    const auto& edit = laneEdit();
    // The cut parts run from frame 0 to trimIn and from trimOut to the edit's timeline length;
    // each is clipped to the lanes and skipped when empty.
    const float xa = (float) frameX(0.0), xb = (float) frameX((double) edit.timelineLength());
    const float xi = (float) frameX((double) edit.trimIn), xo = (float) frameX((double) edit.trimOut);
    for (auto [from, to] : { std::pair { xa, xi }, std::pair { xo, xb } })
    {
        const auto region = juce::Rectangle<float>(from, wave.getY(), std::max(0.0f, to - from), wave.getHeight())
                                .getIntersection(wave);
        if (region.isEmpty())
            continue;
        g.setColour(juce::Colours::black.withAlpha(0.45f));
        g.fillRect(region);
        g.setColour(juce::Colours::white.withAlpha(0.035f));
        const float h = region.getHeight();
        // Hatch lines rise at 45 degrees every 9 px. They start one height left of the region, so
        // its left corner is hatched too.
        for (float x = region.getX() - h; x < region.getRight(); x += 9.0f)
            g.drawLine(x, region.getBottom(), x + h, region.getY(), 1.0f);
    }
}

void WaveformView::paintWave(juce::Graphics& g, juce::Rectangle<float> wave)
{
    const auto take = laneTake();
    // The scale passed to drawLane is at least 1.
    const float scale = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // Anything but two channels draws one lane from source 0.
    if (take->channels != 2)
    {
        drawLane(g, wave, 0, scale);
        return;
    }
    // Stereo takes draw two halves from the clip's channel routing; the single view reads track 0,
    // clip 0.
    const auto& routing = session.getClip(lane ? track : 0, lane ? clip : 0).channels;
    const float half = wave.getHeight() / 2.0f;
    // Each half loses 1 px at the middle, leaving a 2 px gap for the dark centre line painted
    // after.
    drawLane(g, wave.withHeight(std::max(half - 1.0f, 0.0f)), routing.leftSource, scale);
    const float lowerTop = wave.getY() + half + 1.0f;
    drawLane(g, juce::Rectangle<float>(wave.getX(), lowerTop, wave.getWidth(), std::max(0.0f, wave.getBottom() - lowerTop)),
             routing.rightSource, scale);
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.fillRect(wave.getX(), std::floor(wave.getY() + half), wave.getWidth(), 1.0f);
}

void WaveformView::paintJoins(juce::Graphics& g, juce::Rectangle<float> wave)
{
    g.setColour(skin().cream.withAlpha(0.35f));
    for (auto join : laneEdit().joins())
    {
        const float x = (float) frameX((double) join);
        // Only joins whose x falls within the lanes are drawn.
        if (x >= wave.getX() && x <= wave.getRight())
            drawDashedVertical(g, x, wave.getY(), wave.getBottom(), 4.0f, 1.0f);
    }
}

void WaveformView::paintSelection(juce::Graphics& g, juce::Rectangle<float> wave)
{
    const auto selection = session.getSelection();
    // Only the current view shows the selection.
    if (selection.isEmpty() || ! isCurrent())
        return;
    const float xs = (float) xFor((double) selection.getStart()), xe = (float) xFor((double) selection.getEnd());
    g.setColour(skin().cream.withAlpha(0.16f));
    // The fill is at least 1 px wide, and each edge is drawn on a whole pixel.
    g.fillRect(xs, wave.getY(), std::max(xe - xs, 1.0f), wave.getHeight());
    g.setColour(skin().cream.withAlpha(0.7f));
    for (float x : { xs, xe })
        g.fillRect(std::floor(x), wave.getY(), 1.0f, wave.getHeight());
}

void WaveformView::paintTitleTab(juce::Graphics& g)
{
    const auto tab = slideTab();
    // No visible tab means no tab, text or grip lines.
    if (tab.getWidth() <= 0.0f || tab.getHeight() <= 0.0f)
        return;
    const bool lit = highlighted(Target::clipTitle);
    g.setColour(lit ? skin().wave : (isCurrent() ? tabCurrent : tabOther));
    g.fillRoundedRectangle(tab, 3.0f);
    const auto textColour = lit ? juce::Colours::black : skin().cream.withAlpha(0.85f);
    g.setColour(textColour);
    g.setFont(fonts::label(10.5f, true));
    const auto& name = session.getClip(track, clip).takeName;
    // The name starts 14 px in, clear of the grip lines drawn at 5 to 10 px; a take with no name
    // reads "take".
    drawVisibleText(g, name.isEmpty() ? juce::String("take") : name,
                    juce::Rectangle<float>(tab.getX() + 14.0f, tab.getY(), std::max(tab.getWidth() - 20.0f, 0.0f),
                                           tab.getHeight()),
                    juce::Justification::centredLeft);
    for (float dy : { 4.0f, 7.0f, 10.0f })
        g.fillRect(tab.getX() + 5.0f, tab.getY() + dy, 5.0f, 1.0f);
}

void WaveformView::paintPlayhead(juce::Graphics& g, juce::Rectangle<float> wave)
{
    const float px = (float) xFor((double) session.getPosition());
    // A playhead more than 1 px outside the lanes is not drawn; otherwise a 4 px glow with a 1.5
    // px line over it.
    if (px < wave.getX() - 1.0f || px > wave.getRight() + 1.0f)
        return;
    g.setColour(skin().red.withAlpha(0.25f));
    g.fillRect(px - 2.0f, wave.getY(), 4.0f, wave.getHeight());
    g.setColour(skin().red);
    g.fillRect(px - 0.75f, wave.getY(), 1.5f, wave.getHeight());
}

void WaveformView::paintScissors(juce::Graphics& g, juce::Rectangle<float> wave)
{
    // pressPoint follows hovering, so the line tracks the pointer; it only shows when the pointer
    // is over this view and inside the clip.
    if (! lane || ! session.scissorsArmed || ! clipBounds().contains(pressPoint) || ! isMouseOver())
        return;
    g.setColour(skin().wave);
    drawDashedVertical(g, pressPoint.x, wave.getY(), wave.getBottom(), 3.0f, 1.5f);
}

void WaveformView::paintDescription(juce::Graphics& g, juce::Rectangle<float> wave)
{
    const auto text = describeDrag();
    if (text.isEmpty())
        return;
    const auto font = fonts::label(12.5f, true);
    const auto inner = wave.reduced(2.0f);
    // The bubble is the text's width plus 16 px, but never wider or taller than the lanes less 2
    // px on each side.
    const float width = std::min(font.getStringWidthFloat(text) + 16.0f, inner.getWidth());
    const float height = std::min(20.0f, inner.getHeight());
    // It sits 14 px right of and 28 px above the pointer, moved back inside that inset when it
    // would cross an edge; near the right edge it moves left of the pointer.
    auto topLeft = pressPoint + juce::Point<float>(14.0f, -28.0f);
    topLeft.x = std::max(inner.getX(), std::min(topLeft.x, inner.getRight() - width));
    topLeft.y = std::max(inner.getY(), std::min(topLeft.y, inner.getBottom() - height));
    const juce::Rectangle<float> box(topLeft.x, topLeft.y, width, height);
    g.setColour(bubbleFill);
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(skin().wave.withAlpha(0.8f));
    g.drawRoundedRectangle(box, 4.0f, 1.0f);
    g.setColour(skin().cream);
    g.setFont(font);
    g.drawText(text, box, juce::Justification::centred, false);
}

void WaveformView::drawRuler(juce::Graphics& g, juce::Rectangle<float> area, const Session& session,
                             const Timeline& axis, float originX)
{
    const auto& colours = skin();
    g.setColour(juce::Colour(0xff0d0b09));
    g.fillRect(area);
    g.setColour(colours.wave.withAlpha(0.18f));
    g.fillRect(area.getX(), std::floor(area.getBottom() - 1.0f), area.getWidth(), 1.0f);
    // With no take and no recording the ruler is only its fill and bottom line.
    if (! session.hasTake() && ! isRecordingMode(session.getMode()))
        return;

    const double rate = session.getSampleRate();
    // The seconds per pixel choose the step, and minor ticks are a fifth of it. Example: 480
    // frames per pixel at a rate of 48000 gives 0.01 s per pixel, major 1 s, minor 0.2 s.
    const double major = majorStep(axis.framesPerPixel / rate);
    const double minor = major / 5.0;
    // originX is the left edge of the lanes, so ticks line up with the wave below.
    const auto xOf = [&](double seconds) { return (rate * seconds - axis.offset) / axis.framesPerPixel + originX; };
    // The time in seconds at the ruler's right edge, where the loop stops.
    const double end = ((area.getRight() - originX) * axis.framesPerPixel + axis.offset) / rate;
    g.setFont(fonts::label(11.0f, false));
    // Ticks start at the first minor multiple at or before the visible start, never before zero;
    // ticks left of originX are skipped.
    for (double t = std::floor(std::max(axis.offset / rate, 0.0) / minor) * minor; t <= end; t += minor)
    {
        const double x = xOf(t);
        if (x < originX)
            continue;
        // t builds up rounding error from repeated adds, so a tick counts as major when its
        // remainder is within a hundredth of a minor step.
        const bool isMajor = std::abs(std::remainder(t, major)) < 0.01 * minor;
        const float length = isMajor ? 9.0f : 4.0f;
        g.setColour(colours.wave.withAlpha(isMajor ? 0.7f : 0.3f));
        // Ticks rise from the bottom, 9 px for major and 4 px for minor, less 1 px for the bottom
        // line.
        g.fillRect(std::floor((float) x), area.getBottom() - length, 1.0f, length - 1.0f);
        if (! isMajor)
            continue;
        g.setColour(colours.wave.withAlpha(0.85f));
        drawVisibleText(g, rulerLabel(t, major), juce::Rectangle<float>((float) x + 3.0f, area.getY() + 1.0f, 80.0f, 12.0f),
                        juce::Justification::centredLeft);
    }

    const auto selection = session.getSelection();
    if (! selection.isEmpty())
    {
        // A 3 px strip marks the selection 4 px above the ruler's bottom, cut to the ruler.
        const float xs = (float) ((double) (selection.getStart() - axis.offset) / axis.framesPerPixel + originX);
        const float xe = (float) ((double) (selection.getEnd() - axis.offset) / axis.framesPerPixel + originX);
        const auto strip = juce::Rectangle<float>(xs, area.getBottom() - 4.0f, std::max(0.0f, xe - xs), 3.0f)
                               .getIntersection(area);
        g.setColour(colours.cream.withAlpha(0.3f));
        g.fillRect(strip);
    }

    const float px = (float) (((double) session.getPosition() - axis.offset) / axis.framesPerPixel + originX);
    // 6 px of slack lets a playhead triangle that is half out of view still be drawn.
    if (px >= originX - 6.0f && px <= area.getRight() + 6.0f)
    {
        juce::Path triangle;
        triangle.addTriangle(px - 6.0f, area.getY() + 7.0f, px + 6.0f, area.getY() + 7.0f, px, area.getBottom() - 1.0f);
        g.setColour(colours.red);
        g.fillPath(triangle);
    }
}

juce::String WaveformView::describeDrag() const
{
    // A drag names its own target; otherwise the hovered one is named.
    const auto target = dragTarget != Target::none ? dragTarget : hoverTarget;
    const auto& edit = laneEdit();
    const auto take = laneTake();
    // Clip lengths use the take's rate, with the session's rate when there is no take; preview
    // lengths and dividers use the session's rate.
    const double editRate = take != nullptr ? take->sampleRate : session.getSampleRate();
    const double timelineRate = session.getSampleRate();
    const auto preview = session.getSelectionPreview();
    switch (target)
    {
        case Target::fadeIn:
            return "Fade in " + lengthText((double) edit.fadeIn / editRate) + "  (" + fadeShapeName(edit.fadeInShape) + ")";
        case Target::fadeOut:
            return "Fade out " + lengthText((double) edit.fadeOut / editRate) + "  (" + fadeShapeName(edit.fadeOutShape)
                 + ")";
        case Target::clipVolume: return "Clip volume " + dbText(edit.gain) + ". Double-click for an exact value.";
        case Target::trimStart: return "Starts at " + formatTime((double) edit.trimIn / editRate, true);
        case Target::trimEnd: return "Ends at " + formatTime((double) edit.trimOut / editRate, true);
        case Target::clipPitch:
            return "Clip pitch: " + juce::String(session.getClip(lane ? track : 0, lane ? clip : 0).playback.pitch, 2)
                 + " semitones. Drag up/down; Shift for fine; double-click for pitch, tempo and duration.";
        case Target::previewFadeIn:
            // Milliseconds with one decimal. Example: 2400 frames at 48000 read "50.0 ms".
            return "Temporary fade in: " + juce::String((double) preview.fadeIn * 1000.0 / timelineRate, 1)
                 + " ms. Double-click for length and shape.";
        case Target::previewFadeOut:
            return "Temporary fade out: " + juce::String((double) preview.fadeOut * 1000.0 / timelineRate, 1)
                 + " ms. Double-click for length and shape.";
        case Target::previewGain:
            return "Temporary selection " + dbText(preview.gainDb) + ". Drag up/down; double-click for an exact value.";
        case Target::selectionStart: return "Drag the left edge to resize the highlighted range";
        case Target::selectionEnd: return "Drag the right edge to resize the highlighted range";
        case Target::clipTitle: return "Drag the title to slide the clip or move it to another empty track";
        case Target::divider: return describeDivider(timelineRate);
        case Target::none:
        case Target::ruler:
        case Target::wave: break;
    }
    return {};
}

juce::String WaveformView::describeDivider(double rate) const
{
    const auto& dividers = session.getDividers();
    const int d = dragDivider;
    // dragDivider is set by hover and by a press; an index outside the list names nothing.
    if (d < 0 || d >= (int) dividers.size())
        return {};
    const int k = albumTrackStartedBy(d);
    if (k < 0)
        return "This divider is outside the take: it starts no track  (right-click to remove)";
    const auto song = session.getAlbumSongName(d + 1);
    // Album tracks are counted from one in the text, and the song name is looked up by d + 1, the
    // value albumTrackStartedBy matches.
    return "Track " + juce::String(k + 1) + (song.isNotEmpty() ? ", " + song + "," : juce::String())
         + " starts at " + formatTime((double) dividers[(size_t) d] / rate, true) + "  (drag; right-click to remove)";
}
} // namespace wendloft::ui
