/*
 * Builds mouse and wheel input for widget tests, reports which tooltip a hover would show, and
 * records repaint areas. tipShownOnHover searches the control's window for a tooltip window, and
 * RepaintRecorder takes the component's cached-image slot so each repaint request lands in its
 * list.
 */
#include "WidgetTestSupport.h"

namespace wendloft::test
{
juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> at, juce::Point<float> downAt,
                            juce::ModifierKeys mods, int clicks)
{
    // One timestamp serves as both the event time and the press time, so the event reads as a
    // press with no time held down.
    const auto now = juce::Time::getCurrentTime();
    // The last argument marks a drag only when the pointer has moved: at (5,5) with downAt (5,5)
    // gives a plain click.
    return { juce::Desktop::getInstance().getMainMouseSource(),
             at,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             downAt,
             now,
             clicks,
             at != downAt };
}

juce::MouseWheelDetails wheel(float deltaY, float deltaX)
{
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    return details;
}

namespace
{
bool holdsTooltipWindowCovering(juce::Component& parent, juce::Component& control)
{
    for (auto* child : parent.getChildren())
    {
        // A tooltip window counts only when it is found under the control itself or under one of
        // its ancestors.
        const bool covers = &parent == &control || parent.isParentOf(&control);
        if (covers && dynamic_cast<juce::TooltipWindow*>(child) != nullptr)
            return true;
        if (holdsTooltipWindowCovering(*child, control))
            return true;
    }
    return false;
}
} // namespace

juce::String tipShownOnHover(juce::Component& control)
{
    auto* client = dynamic_cast<juce::TooltipClient*>(&control);
    // With no TooltipClient, or no tooltip window within reach, no tip would show, so the result
    // is empty.
    if (client == nullptr || ! holdsTooltipWindowCovering(*control.getTopLevelComponent(), control))
        return {};
    return client->getTooltip();
}

RepaintRecorder& RepaintRecorder::attach(juce::Component& component)
{
    component.setVisible(true);
    auto* recorder = new RepaintRecorder(component);
    component.setCachedComponentImage(recorder);
    // Starts the list empty, dropping any area recorded while the recorder was being installed.
    recorder->clear();
    return *recorder;
}

bool RepaintRecorder::invalidateAll()
{
    areas.push_back(component.getLocalBounds());
    // Returning false ends the repaint here, so nothing is actually drawn.
    return false;
}

bool RepaintRecorder::invalidate(const juce::Rectangle<int>& area)
{
    areas.push_back(area);
    return false;
}
} // namespace wendloft::test
