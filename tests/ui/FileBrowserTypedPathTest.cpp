// The file chooser's own browser (the one the save and load choosers show when the desktop
// offers no dialog of its own): what the user types into its folder box or its file name box
// names a place inside the folder shown, unless it is an absolute path or starts from a home
// folder. Nothing typed leads to the program's working folder.
#include "UiTestSupport.h"

#include "support/ScratchFolder.h"

#include <vector>

namespace wendloft::test
{
namespace
{
class FileBrowserTypedPath : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(shown.getChildFile("songs").createDirectory());
        ASSERT_TRUE(elsewhere.createDirectory());
        // The working folder is never the folder shown: a path taken against it shows at once.
        ASSERT_NE(juce::File::getCurrentWorkingDirectory(), shown);
        browser = std::make_unique<juce::FileBrowserComponent>(
            juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles, shown, nullptr, nullptr);
        browser->setSize(600, 400);
    }

    void TearDown() override
    {
        browser.reset();
        UiTest::TearDown();
    }

    template <typename Box>
    Box* box()
    {
        for (auto* child : browser->getChildren())
            if (auto* found = dynamic_cast<Box*>(child))
                return found;
        return nullptr;
    }

    ScratchFolder scratch;
    const juce::File shown = scratch.file("shown");
    const juce::File elsewhere = scratch.file("elsewhere");
    const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    std::unique_ptr<juce::FileBrowserComponent> browser;
};

TEST_F(FileBrowserTypedPath, AFolderTypedIsFoundFromTheFolderShown)
{
    struct Case
    {
        juce::String typed;
        juce::File shownAfter;
    };
    const std::vector<Case> cases{
        { "songs", shown.getChildFile("songs") },
        { "h", shown },                           // nothing of that name: the nearest folder on its way
        { "songs/none/deeper", shown.getChildFile("songs") },
        { elsewhere.getFullPathName(), elsewhere },
        { "~", home },
    };
    auto* folderBox = box<juce::ComboBox>();
    ASSERT_NE(folderBox, nullptr);
    for (const auto& c : cases)
    {
        browser->setRoot(shown);
        folderBox->setText(c.typed, juce::sendNotificationSync); // typed, then Return

        EXPECT_EQ(browser->getRoot().getFullPathName(), c.shownAfter.getFullPathName()) << "typed \"" << c.typed << "\"";
    }
}

TEST_F(FileBrowserTypedPath, AFileNameTypedLiesInTheFolderShown)
{
    struct Case
    {
        juce::String typed;
        juce::File chosen;
    };
    const std::vector<Case> cases{
        { "take.wav", shown.getChildFile("take.wav") },
        { "songs/take.wav", shown.getChildFile("songs/take.wav") },
        // "~name" is the home of a user of that name, and only when there is one.
        { "~wendloft-nobody/take.wav", shown.getChildFile("./~wendloft-nobody/take.wav") },
        { "~/take.wav", home.getChildFile("take.wav") },
        { elsewhere.getChildFile("take.wav").getFullPathName(), elsewhere.getChildFile("take.wav") },
    };
    auto* nameBox = box<juce::TextEditor>();
    ASSERT_NE(nameBox, nullptr);
    for (const auto& c : cases)
    {
        nameBox->setText(c.typed, true);
        EXPECT_EQ(browser->getSelectedFile(0).getFullPathName(), c.chosen.getFullPathName()) << "typed \"" << c.typed << "\"";
    }
}
} // namespace
} // namespace wendloft::test
