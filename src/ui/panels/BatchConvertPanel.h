#pragma once

#include "io/BatchConverter.h"
#include "platform/DesktopLauncher.h"
#include "platform/ThreadEnding.h"
#include "session/Session.h"
#include "ui/look/LampSwitch.h"
#include "ui/look/SmallKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace wendloft::ui
{
// The content of the batch window: a list of sound files, the format and folder they are
// converted into, and one status line. The panel's own converter scans and converts on its own
// thread; the panel only hands it the choices and polls it every 100 ms. The converter's
// thread ends with the panel.
class BatchConvertPanel : public juce::Component,
                          public juce::FileDragAndDropTarget,
                          private juce::ListBoxModel,
                          private juce::Timer
{
public:
    explicit BatchConvertPanel(Session& session);
    ~BatchConvertPanel() override;

    void addItems(const juce::Array<juce::File>& files);
    void convertAll();
    batch::Settings currentSettings() const;
    SaveFormat currentFormat() const;
    void formatChanged();
    void refresh();
    void removeSelected();
    void chooseFiles(bool folder);
    void chooseDestination();
    juce::String statusLine() const;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

    // The converter the panel drives, and the jobs the list shows (for the window and tests).
    batch::Converter& getConverter() { return *converter; }
    const std::vector<batch::Converter::Job>& shownJobs() const { return jobs; }
    juce::File getDestination() const { return destination; }
    bool isSummaryShown() const { return summaryShown; }
    // The 100 ms poll, run at once.
    void poll() { timerCallback(); }

    // A format box item's save format (ids outside 1..8 are clamped), and the id of a stored
    // `batchFormat` value (MP3's for anything outside 0..7).
    static SaveFormat formatForId(int id);
    static int idForStoredFormat(int stored);
    // The status after a conversion or an add, from the converter's counts.
    static juce::String conversionSummary(const batch::Converter::Summary& summary);
    static juce::String addSummary(const batch::Converter::Added& added);

    static constexpr int rowHeight = 104;

    // What OPEN OUTPUT FOLDER does with the folder: the desktop's file manager, started without
    // a shell (tests put their own here).
    std::function<void(const juce::File&)> openFolder = [](const juce::File& folder) {
        platform::openWithDesktop(folder);
    };

private:
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::String getTooltipForRow(int row) override;
    void deleteKeyPressed(int lastRowSelected) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void timerCallback() override;

    void buildControls();
    void readSettings();
    void updateControls();
    bool removeAllowed() const;
    bool isPaused() const;
    void layoutTopRow(int width);
    void paintFormatRow(juce::Graphics& g);
    void paintProgress(juce::Graphics& g);
    void paintEmptyList(juce::Graphics& g, juce::Rectangle<int> listArea);
    void paintRowText(juce::Graphics& g, const batch::Converter::Job& job, int row, int width, int height);

    Session& session;
    // Waited for up to 20 s when the panel goes; a conversion still stuck then (in a decoder
    // or a stalled disk) is left to end by itself.
    platform::OwnedThread<batch::Converter> converter { 20000 };
    std::vector<batch::Converter::Job> jobs;
    int seenChanges = -1;
    int seenTicks = -1;
    bool convertStarted = false;
    bool addStarted = false;
    bool summaryShown = false;
    bool dragOver = false;
    float reelAngle = 0.0f;
    int lastScrolledRow = -1;
    juce::String status;

    SmallKey addFilesKey { "ADD FILES..." };
    SmallKey addFolderKey { "ADD FOLDER..." };
    SmallKey removeKey { "REMOVE" };
    SmallKey clearKey { "CLEAR" };
    SmallKey changeKey { "CHANGE..." };
    SmallKey convertKey { "CONVERT ALL" };
    SmallKey cancelKey { "CANCEL" };
    SmallKey openFolderKey { "OPEN OUTPUT FOLDER" };
    LampSwitch subfoldersSwitch { "INCLUDE SUBFOLDERS" };
    LampSwitch downmixSwitch { "MIX DOWN TO STEREO" };
    juce::ComboBox formatBox;
    juce::ComboBox qualityBox;
    juce::ListBox list { "Files" };
    juce::File destination;
    std::unique_ptr<juce::FileChooser> chooser;
    // The panel is a window of its own: the deck's tooltips do not reach it.
    juce::TooltipWindow tooltips { this, 600 };
};
} // namespace wendloft::ui
