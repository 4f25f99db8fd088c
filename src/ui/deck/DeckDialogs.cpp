/*
 * Implements DeckDialogs with the desktop's JUCE popup menus, file choosers and alert windows, the
 * platform launcher and call-out panels, none of which blocks. The class sits in an anonymous
 * namespace, so makeDesktopDialogs is the only way to get one. Its only state is the open file
 * chooser, which has to outlive the asynchronous launch that reports the result.
 */
#include "ui/deck/DeckDialogs.h"

#include "platform/DesktopLauncher.h"
#include "ui/panels/CallOut.h"

namespace wendloft::ui
{
namespace
{
class DesktopDialogs final : public DeckDialogs
{
public:
    void showMenu(const juce::PopupMenu& menu, juce::Component& target, std::function<void(int)> chosen) override
    {
        // The shown menu is a copy kept alive by the menu window.
        juce::PopupMenu shown(menu);
        // JUCE calls chosen with the item's id, or with 0 when the menu is dismissed.
        shown.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target), std::move(chosen));
    }

    void chooseFile(const FileRequest& request, std::function<void(const juce::File&)> done) override
    {
        // One chooser at a time: a new one replaces (and closes) the one still open.
        chooser = std::make_unique<juce::FileChooser>(request.title, request.initial, request.patterns, true, false,
                                                      nullptr);
        // The chooser lives in the member because launchAsync needs it to exist until it reports;
        // getResult gives an empty File on cancel.
        chooser->launchAsync(request.flags, [done = std::move(done)](const juce::FileChooser& fc) {
            done(fc.getResult());
        });
    }

    void ask(const Question& question, juce::Component* owner, std::function<void()> onYes) override
    {
        auto options = juce::MessageBoxOptions()
                           .withIconType(juce::MessageBoxIconType::QuestionIcon)
                           .withTitle("Wendloft")
                           .withMessage(question.message)
                           .withButton(question.yes)
                           .withButton(question.no)
                           .withAssociatedComponent(owner);
        juce::AlertWindow::showAsync(options, [onYes = std::move(onYes)](int button) {
            // With two buttons, JUCE reports the first (yes) as 1 and the second as 0, so only yes
            // runs onYes.
            if (button == 1)
                onYes();
        });
    }

    void show(const juce::File& target) override
    {
        // A file is shown by opening the folder that holds it.
        platform::openWithDesktop(target.isDirectory() ? target : target.getParentDirectory());
    }

    void showPanel(std::unique_ptr<juce::Component> panel, juce::Component& anchor) override
    {
        launchCallOut(std::move(panel), anchor);
    }

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace

std::unique_ptr<DeckDialogs> makeDesktopDialogs()
{
    return std::make_unique<DesktopDialogs>();
}
} // namespace wendloft::ui
