/*
 * Keeps the zoom and scroll of a time axis: the frame at the left edge and the frames per pixel.
 * totalFrames sets how much timeline there is. zoomToFit and zoomBy change the view on request,
 * and update, once per refresh, follows a recording, keeps a fitted axis fitted and pages during
 * playback. Every path ends inside deepestZoom and the limits that clamp applies.
 */
#include "ui/look/Timeline.h"

#include "session/SessionModes.h"

#include <algorithm>
#include <cmath>

namespace wendloft::ui
{
namespace
{
double widthOrOne(float width)
{
    // Guards every division by width against a zero or negative width before layout.
    return std::max((double) width, 1.0);
}

// While recording the axis shows the whole growing take from 0, growing in steps of 1.25
// from 30 s so that the view does not rescale on every tick.
double recordingFramesPerPixel(const Session& session, float width)
{
    const double base = 30.0 * session.getSampleRate();
    // The 8 % margin keeps the end of the take off the right edge.
    const double need = std::max(base, 1.08 * (double) session.getTimelineLength());
    // Example at 48 kHz: a 40 s take needs 43.2 s, log(1.44)/log(1.25) is about 1.63, so 2 steps
    // give 30 x 1.5625 = 46.875 s across the width. The small epsilon stops rounding error from
    // adding a step when need is exactly base x 1.25^n.
    const double steps = std::ceil(std::log(need / base) / std::log(1.25) - 1e-9);
    return base * std::pow(1.25, steps) / widthOrOne(width);
}
} // namespace

double Timeline::totalFrames(const Session& session) const
{
    const double rate = session.getSampleRate();
    const double length = (double) session.getTimelineLength();
    if (session.getView() == Session::View::simple)
        return std::max(rate, length);
    const double spanEnd = (double) session.getTape().span().getEnd();
    // The advanced view takes the largest of 30 s, the timeline length plus 5 % and the tape
    // span's end plus 5 %.
    return std::max({ 30.0 * rate, 1.05 * length, 1.05 * spanEnd });
}

double Timeline::maxFramesPerPixel(const Session& session, float width) const
{
    return totalFrames(session) / widthOrOne(width);
}

void Timeline::clamp(const Session& session, float width)
{
    // The offset never goes below 0, nor past the point where the view's right edge meets
    // totalFrames. When the whole span fits, the upper bound is 0 too.
    if (offset < 0.0)
        offset = 0.0;
    else
        offset = std::min(offset, std::max(0.0, totalFrames(session) - framesPerPixel * width));
}

void Timeline::zoomToFit(const Session& session, float width)
{
    fit = true;
    framesPerPixel = maxFramesPerPixel(session, width);
    offset = 0.0;
}

void Timeline::zoomBy(const Session& session, float width, double factor, double anchorX)
{
    const double anchorFrame = offset + anchorX * framesPerPixel;
    const double fitZoom = maxFramesPerPixel(session, width);
    const double wanted = framesPerPixel * factor;
    // The zoom is kept between deepestZoom and the fitted zoom. If the fitted zoom is deeper than
    // deepestZoom, deepestZoom wins.
    framesPerPixel = wanted < deepestZoom ? deepestZoom : std::min(wanted, std::max(fitZoom, deepestZoom));
    // Zooming out to within 0.1 % of the fitted zoom turns fit back on, so update then follows the
    // span again.
    fit = framesPerPixel >= 0.999 * fitZoom;
    // Keeps the anchor frame under the cursor. Example: offset 1000, anchorX 200 and 100 frames
    // per pixel give anchor frame 21000. Halving the zoom to 50 gives offset 21000 - 200 x 50 =
    // 11000.
    offset = anchorFrame - anchorX * framesPerPixel;
    clamp(session, width);
}

void Timeline::update(const Session& session, float width)
{
    if (isRecordingMode(session.getMode()))
    {
        framesPerPixel = recordingFramesPerPixel(session, width);
        offset = 0.0;
        fit = true;
    }
    else if (fit)
    {
        framesPerPixel = totalFrames(session) / widthOrOne(width);
        offset = 0.0;
    }
    else if (session.getMode() == Session::Mode::playing)
    {
        const double position = (double) session.getPosition();
        // Pages when the playhead passes 98 % of the view or falls before its left edge, and puts
        // the playhead 5 % in from the left. With a view 1000 px wide at 100 frames per pixel and
        // the playhead at 99000, the offset becomes 94000.
        if (position > offset + 0.98 * width * framesPerPixel || position < offset)
            offset = position - 0.05 * width * framesPerPixel;
    }
    // Every branch ends at or above the deepest zoom and inside the offset limits.
    framesPerPixel = std::max(framesPerPixel, deepestZoom);
    clamp(session, width);
}
} // namespace wendloft::ui
