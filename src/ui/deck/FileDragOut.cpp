/*
 * Starts an external drag of one rendered file from the given component, offering it to be copied
 * rather than moved. An empty file means the render failed, and its error goes to the status line
 * instead; a drag the system refuses is reported as an error too.
 */
#include "ui/deck/FileDragOut.h"

namespace wendloft::ui
{
void dragRenderedFileOut(Session& session, const juce::File& file, const juce::String& renderError,
                         juce::Component& source)
{
    if (file == juce::File())
    {
        session.setStatus(renderError, true);
        return;
    }
    if (! juce::DragAndDropContainer::performExternalDragDropOfFiles({ file.getFullPathName() }, false, &source))
        session.setStatus("The system could not start the file drag. Try again while holding the mouse button.", true);
}
} // namespace wendloft::ui
