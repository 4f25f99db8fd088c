#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace wendloft::ui
{
// How the deck asks the user and shows files: a pop-up menu at a key, a file chooser, a
// question with two answers, a folder or file shown in the file manager. The deck uses the desktop's own; tests hand it
// theirs and answer as a user would.
class DeckDialogs
{
public:
    struct FileRequest
    {
        juce::String title;
        juce::File initial;   // the folder, or the file proposed
        juce::String patterns;
        int flags = 0;        // juce::FileBrowserComponent flags
    };

    struct Question
    {
        juce::String message;
        juce::String yes;
        juce::String no;
    };

    virtual ~DeckDialogs() = default;

    // Shows a menu at its target without waiting; chosen gets the item's id, 0 when dismissed.
    virtual void showMenu(const juce::PopupMenu& menu, juce::Component& target, std::function<void(int)> chosen) = 0;

    // Opens a chooser (closing one still open); done gets the chosen file, or an empty file
    // when the user cancelled.
    virtual void chooseFile(const FileRequest& request, std::function<void(const juce::File&)> done) = 0;
    // Asks without waiting; onYes runs only when the user agreed.
    virtual void ask(const Question& question, juce::Component* owner, std::function<void()> onYes) = 0;
    // Opens a folder, or the folder holding a file, in the file manager.
    virtual void show(const juce::File& target) = 0;
    // Opens a pop-up panel (at its own size) pointing at the anchor; it closes itself.
    virtual void showPanel(std::unique_ptr<juce::Component> panel, juce::Component& anchor) = 0;
};

// The desktop's choosers, alert boxes and file manager.
std::unique_ptr<DeckDialogs> makeDesktopDialogs();
} // namespace wendloft::ui
