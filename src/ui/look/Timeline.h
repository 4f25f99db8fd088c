#pragma once

#include "session/Session.h"

namespace wendloft::ui
{
// The zoom and scroll state of a horizontal time axis: which timeline frame sits at the left
// edge and how many frames one pixel covers. The simple deck's waveform view owns one; the
// multitrack lanes own one that all their clip views share. Every call is given the Session
// (span, rate, mode, position) and the width in pixels of the area the axis is shown in.
// Message thread only.
struct Timeline
{
    static constexpr double deepestZoom = 0.0625; // frames per pixel: 16 pixels per frame

    double offset = 0.0;          // timeline frame at the left edge
    double framesPerPixel = 1000.0;
    bool fit = true;              // shows the whole span and follows it

    // Timeline frames the axis spans: at least one second of the take in the simple view, at
    // least 30 s and 5 % beyond the furthest clip or reverb tail in the advanced view.
    double totalFrames(const Session& session) const;
    // The fitted zoom: the upper zoom limit.
    double maxFramesPerPixel(const Session& session, float width) const;

    void clamp(const Session& session, float width);
    void zoomToFit(const Session& session, float width);
    // Zooms by a factor, keeping the frame under anchorX (pixels from the left edge) in place.
    void zoomBy(const Session& session, float width, double factor, double anchorX);
    // Once per refresh: follows a growing recording, keeps a fitted axis fitted and pages
    // while playing.
    void update(const Session& session, float width);
};
} // namespace wendloft::ui
