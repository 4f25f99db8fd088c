/*
 * Lets the user build a list of sound files and convert them all to one format through
 * `converter`, which does the adding and converting while the panel polls it. A timer every 100 ms
 * compares the converter's change counter and progress ticks with the last values seen. A change
 * reloads the local `jobs` copy in refresh(); a progress tick only patches and repaints the
 * converting row. Format, bit rate, subfolder and downmix switches and the destination persist in
 * the session's settings and are gathered into batch::Settings when conversion starts. The panel
 * is also the list box's model, drawing each job as a labelled cassette with status text.
 */
#include "ui/panels/BatchConvertPanel.h"

#include "io/TakeLoader.h"
#include "model/Downmix.h"
#include "model/TimeText.h"
#include "platform/UserFolders.h"
#include "ui/look/CassetteView.h"
#include "ui/look/DeckControl.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace wendloft::ui
{
namespace
{
using JobState = batch::Converter::JobState;

// Pairs the menu text with a format; a choice's index plus one is its id in the format box.
struct FormatChoice
{
    const char* text;
    SaveFormat format;
};

// The order fixes the combo ids 1 to 8, which formatForId and idForStoredFormat rely on; MP3 is
// sixth, which is why id 6 is the fallback.
const std::array<FormatChoice, 8> formatChoices { {
    { "WAV 16-bit", SaveFormat::wav16 },
    { "WAV 24-bit", SaveFormat::wav24 },
    { "WAV 32-bit float", SaveFormat::wav32Float },
    { "FLAC 16-bit (lossless)", SaveFormat::flac16 },
    { "FLAC 24-bit (lossless)", SaveFormat::flac24 },
    { "MP3", SaveFormat::mp3 },
    { "Ogg Vorbis", SaveFormat::ogg },
    { "AAC (.m4a)", SaveFormat::aac },
} };

// Subtracting this whenever reelAngle passes it keeps the angle from growing without bound, which
// would cost float precision over a long run.
constexpr float twoHundredPi = 628.31854f;
const juce::Colour listBackground { 0xff0e0d0c };
const juce::Colour failedRed { 0xffb3241e };
const juce::Colour cassetteLabelInk { 0xff22306e };
const juce::Colour infoInk { 0xff55503f };

juce::File musicFolder()
{
    return platform::userMusicFolder();
}

// `one` and `many` carry their own leading space: plural(1, " file", " files") gives "1 file", and
// 3 gives "3 files".
juce::String plural(int count, const char* one, const char* many)
{
    return juce::String(count) + (count == 1 ? one : many);
}

juce::String formatNote(SaveFormat format)
{
    // Each case returns a note; only a value outside the enum reaches the empty return.
    switch (format)
    {
        case SaveFormat::wav16:
        case SaveFormat::wav24:
        case SaveFormat::wav32Float: return "Uncompressed: no quality to choose.";
        case SaveFormat::flac16:
        case SaveFormat::flac24: return "Lossless: no quality to choose.";
        case SaveFormat::mp3: return "MP3 takes 32, 44.1 or 48 kHz: other rates are resampled (each file says).";
        case SaveFormat::aac: return "AAC takes 44.1 or 48 kHz: other rates are resampled (each file says).";
        case SaveFormat::ogg: return "Keeps every file's sample rate.";
    }
    return {};
}

// A coloured disc with a white tick or cross, like a sticker on the cassette.
void drawSticker(juce::Graphics& g, juce::Point<float> centre, float r, juce::Colour colour, bool tick)
{
    // The disc has diameter 2r around the centre; a darker copy offset half a pixel right and one
    // down gives it a shadow.
    const auto disc = juce::Rectangle<float>(2.0f * r, 2.0f * r).withCentre(centre);
    g.setColour(juce::Colours::black.withAlpha(0.25f));
    g.fillEllipse(disc.translated(0.5f, 1.0f));
    g.setGradientFill(juce::ColourGradient(colour.brighter(0.3f), centre.x - 0.4f * r, centre.y - 0.5f * r,
                                           colour.darker(0.25f), centre.x + 0.5f * r, centre.y + 0.6f * r, true));
    g.fillEllipse(disc);

    juce::Path mark;
    // Mark points are given in units of r from the centre, so the tick and cross scale with the
    // sticker.
    const auto at = [&](float x, float y) { return juce::Point<float>(centre.x + x * r, centre.y + y * r); };
    if (tick)
    {
        mark.startNewSubPath(at(-0.45f, 0.02f));
        mark.lineTo(at(-0.1f, 0.38f));
        mark.lineTo(at(0.48f, -0.38f));
    }
    else
    {
        mark.startNewSubPath(at(-0.38f, -0.38f));
        mark.lineTo(at(0.38f, 0.38f));
        mark.startNewSubPath(at(0.38f, -0.38f));
        mark.lineTo(at(-0.38f, 0.38f));
    }
    g.setColour(juce::Colours::white.withAlpha(0.9f));
    // The stroke is 22% of r but never under 1.5 px, so marks on small stickers stay visible.
    g.strokePath(mark, juce::PathStrokeType(std::max(0.22f * r, 1.5f), juce::PathStrokeType::curved,
                                            juce::PathStrokeType::rounded));
}

juce::String infoLine(const batch::Converter::Job& job)
{
    // A non-empty format marks info that was read. The description is upper-cased, then "KHZ" is
    // turned back into "kHz".
    if (job.info.format.isNotEmpty())
        return job.info.describe().toUpperCase().replace("KHZ", "kHz");
    // Unreadable files show their extension without the dot: "take.wma" gives "WMA  -
    // UNREADABLE".
    return job.source.getFileExtension().trimCharactersAtStart(".").toUpperCase() + "  -  UNREADABLE";
}

struct RowText
{
    juce::String title, detail, note;
    juce::Colour colour;
};

double clamped(double progress)
{
    // Keeps progress in 0..1, so tape position, percentages and bar widths never overshoot.
    return juce::jlimit(0.0, 1.0, progress);
}
} // namespace

SaveFormat BatchConvertPanel::formatForId(int id)
{
    // The id is clamped to 1..8, so 0 (nothing selected) yields WAV 16-bit and anything above 8
    // yields AAC.
    return formatChoices[(size_t) (juce::jlimit(1, 8, id) - 1)].format;
}

// The stored setting is the SaveFormat's integer value; a value matching no choice maps to id 6,
// MP3.
int BatchConvertPanel::idForStoredFormat(int stored)
{
    for (size_t i = 0; i < formatChoices.size(); ++i)
        if ((int) formatChoices[i].format == stored)
            return (int) i + 1;
    return 6;
}

juce::String BatchConvertPanel::conversionSummary(const batch::Converter::Summary& s)
{
    // For 3 done and 1 failed this builds "Converted 3 files, 1 failed. Hover over a file for
    // why."
    auto text = "Converted " + plural(s.done, " file", " files");
    if (s.failed > 0)
        text << ", " << s.failed << " failed";
    if (s.cancelled > 0)
        text << ", " << s.cancelled << " cancelled";
    if (s.unreadable > 0)
        text << ", " << s.unreadable << " could not be read";
    text << ".";
    // The hover hint is added only for failed and unreadable files, whose reasons appear in the
    // row tooltips.
    if (s.failed > 0 || s.unreadable > 0)
        text << " Hover over a file for why.";
    return text;
}

juce::String BatchConvertPanel::addSummary(const batch::Converter::Added& a)
{
    auto text = "Added " + plural(a.added, " file", " files");
    if (a.alreadyListed > 0)
        text << ", " << a.alreadyListed << " already on the list";
    if (a.unreadable > 0)
        text << ", "
             << plural(a.unreadable, " can't be converted (it says why)", " can't be converted (they say why)");
    if (a.notSound > 0)
        text << ", "
             << plural(a.notSound, " file that is not a sound file was passed over",
                       " files that are not sound files were passed over");
    return text + ".";
}

// readSettings selects the format without notification, so formatChanged is called directly
// afterwards to fill the quality box and store the format. refresh then loads the jobs.
BatchConvertPanel::BatchConvertPanel(Session& s) : session(s)
{
    buildControls();
    readSettings();
    formatChanged();
    setWantsKeyboardFocus(true);
    // Focus is only grabbed if the panel is already on screen; Delete and Backspace depend on it
    // having focus.
    if (isShowing())
        grabKeyboardFocus();
    startTimer(100);
    refresh();
}

// Stopping the timer first means no tick polls the converter during teardown. Detaching the model
// keeps the list from calling back into a half-destroyed panel.
BatchConvertPanel::~BatchConvertPanel()
{
    stopTimer();
    converter->cancel();
    list.setModel(nullptr);
}

void BatchConvertPanel::buildControls()
{
    for (auto* key : { &addFilesKey, &addFolderKey, &removeKey, &clearKey, &changeKey, &convertKey, &cancelKey,
                       &openFolderKey })
    {
        makeDeckControl(*key);
        addAndMakeVisible(*key);
    }
    // The two lamps toggle on each click, and their onClick handlers store the new state in the
    // settings.
    for (auto* lamp : { &subfoldersSwitch, &downmixSwitch })
    {
        lamp->plainCaption = true;
        lamp->setClickingTogglesState(true);
        makeDeckControl(*lamp);
        addAndMakeVisible(*lamp);
    }

    addFilesKey.setTooltip(
        "Choose sound files: WAV, AIFF, FLAC, Ogg Vorbis, MP3, M4A / AAC or WMA (or drop them here)");
    addFolderKey.setTooltip("Add the sound files in a folder");
    removeKey.setTooltip("Take the chosen files off the list (Delete)");
    clearKey.setTooltip("Empty the list");
    changeKey.setTooltip("Choose the folder the converted files go into");
    convertKey.setTooltip("Convert every file on the list that is not done yet");
    cancelKey.setTooltip("Stop: the file being converted is left out, the ones done are kept");
    subfoldersSwitch.setTooltip("Also take the files in the folders inside a folder you add");
    downmixSwitch.setTooltip("Files with more than two channels (5.1, 7.1...) are mixed down to stereo - centre "
                             "and surrounds at -3 dB, the LFE left out, never clipping. Off: they are left out, "
                             "and say so.");
    formatBox.setTooltip("What the files are converted to");
    qualityBox.setTooltip("The bit rate (the encoder uses the nearest it offers)");

    addFilesKey.onClick = [this] { chooseFiles(false); };
    addFolderKey.onClick = [this] { chooseFiles(true); };
    removeKey.onClick = [this] { removeSelected(); };
    // Clearing also drops the summary and status, so statusLine falls back to its hints.
    clearKey.onClick = [this] {
        converter->clear();
        summaryShown = false;
        status.clear();
        refresh();
    };
    changeKey.onClick = [this] { chooseDestination(); };
    convertKey.onClick = [this] { convertAll(); };
    cancelKey.onClick = [this] { converter->cancel(); };
    // openFolder is an optional callback; it is used only when the destination exists as a folder.
    openFolderKey.onClick = [this] {
        if (destination.isDirectory() && openFolder)
            openFolder(destination);
    };
    subfoldersSwitch.onClick = [this] {
        session.getSettings().setValue("batchSubfolders", subfoldersSwitch.getToggleState());
    };
    // The downmix switch changes how multichannel rows read ("Needs MIX DOWN TO STEREO"), so the
    // list is repainted as well.
    downmixSwitch.onClick = [this] {
        session.getSettings().setValue("batchDownmix", downmixSwitch.getToggleState());
        list.repaint();
        repaint();
    };

    for (size_t i = 0; i < formatChoices.size(); ++i)
        formatBox.addItem(formatChoices[i].text, (int) i + 1);
    formatBox.onChange = [this] { formatChanged(); };
    qualityBox.onChange = [this] {
        // The quality item ids are the bit rates themselves, so this stores kbps directly.
        session.getSettings().setValue("batchKbps", qualityBox.getSelectedId());
        refresh();
    };
    for (auto* box : { &formatBox, &qualityBox })
    {
        box->setWantsKeyboardFocus(false);
        // Both boxes start hidden; the format box is shown just below, and formatChanged shows the
        // quality box only for formats that have bit rates.
        addChildComponent(*box);
    }
    formatBox.setVisible(true);

    list.setModel(this);
    list.setRowHeight(rowHeight);
    list.setMultipleSelectionEnabled(true);
    list.setColour(juce::ListBox::backgroundColourId, listBackground);
    list.setColour(juce::ListBox::outlineColourId, skin().wave.withAlpha(0.3f));
    list.setOutlineThickness(1);
    addAndMakeVisible(list);
}

void BatchConvertPanel::readSettings()
{
    auto& settings = session.getSettings();
    subfoldersSwitch.setToggleState(settings.getBoolValue("batchSubfolders", false), juce::dontSendNotification);
    downmixSwitch.setToggleState(settings.getBoolValue("batchDownmix", false), juce::dontSendNotification);
    const auto folder = settings.getValue("batchFolder");
    // A stored destination is used only if it is non-empty and absolute; otherwise a "Wendloft
    // Converted" folder in the user's music folder is the default.
    destination = folder.isNotEmpty() && juce::File::isAbsolutePath(folder)
                      ? juce::File(folder)
                      : musicFolder().getChildFile("Wendloft Converted");
    // With no stored format, the MP3 value is the default; idForStoredFormat turns the stored
    // value into a combo id.
    formatBox.setSelectedId(idForStoredFormat(settings.getIntValue("batchFormat", (int) SaveFormat::mp3)),
                            juce::dontSendNotification);
}

SaveFormat BatchConvertPanel::currentFormat() const
{
    return formatForId(formatBox.getSelectedId());
}

batch::Settings BatchConvertPanel::currentSettings() const
{
    batch::Settings settings;
    settings.format = currentFormat();
    // When no quality is selected (id 0, as for formats without bit rates), 320 kbps is passed.
    settings.kbps = qualityBox.getSelectedId() > 0 ? qualityBox.getSelectedId() : 320;
    settings.folder = destination;
    settings.mixDownToStereo = downmixSwitch.getToggleState();
    return settings;
}

void BatchConvertPanel::formatChanged()
{
    auto& settings = session.getSettings();
    const auto format = currentFormat();
    settings.setValue("batchFormat", (int) format);
    const int stored = settings.getIntValue("batchKbps", 320);
    // Clearing without notification keeps onChange from overwriting the stored kbps while the list
    // is rebuilt.
    qualityBox.clear(juce::dontSendNotification);

    const auto rates = batch::bitRatesFor(format);
    int best = rates.empty() ? 0 : rates.front();
    for (const int rate : rates)
    {
        qualityBox.addItem(juce::String(rate) + " kbps", rate);
        // Picks the rate nearest the stored kbps; the strict < keeps the earlier rate on a tie.
        // For rates 96, 128 and 160 with 320 stored, 160 wins.
        if (std::abs(rate - stored) < std::abs(best - stored))
            best = rate;
    }
    // best is 0 only when the format has no rates; the selection then stays empty, and
    // currentSettings falls back to 320.
    if (best > 0)
        qualityBox.setSelectedId(best, juce::dontSendNotification);
    qualityBox.setVisible(! rates.empty());
    refresh();
    repaint();
}

void BatchConvertPanel::addItems(const juce::Array<juce::File>& files)
{
    // Adding is refused while converting and ignored for an empty list, so neither leaves a stale
    // status.
    if (converter->converting || files.isEmpty())
        return;
    summaryShown = false;
    // An empty string from add means the add is under way, and the timer posts addSummary once it
    // ends. A non-empty string is shown as the status instead.
    status = converter->add(files, subfoldersSwitch.getToggleState());
    addStarted = status.isEmpty();
    refresh();
}

void BatchConvertPanel::convertAll()
{
    if (converter->converting || converter->adding)
        return;
    summaryShown = false;
    status.clear();
    converter->convertAll(currentSettings());
    // This flag makes the timer post the summary once, after the converter stops converting.
    convertStarted = true;
    refresh();
}

void BatchConvertPanel::refresh()
{
    // Recording both counters here keeps the timer from treating the state just read as new.
    seenChanges = converter->changes;
    seenTicks = converter->progressTicks;
    jobs = converter->getJobs();
    list.updateContent();
    list.repaint();
    // The list scrolls to a converting row only when that row differs from the last one scrolled
    // to, so the user can scroll away during a long file.
    for (size_t row = 0; row < jobs.size(); ++row)
        if (jobs[row].state == JobState::converting && (int) row != lastScrolledRow)
        {
            lastScrolledRow = (int) row;
            list.scrollToEnsureRowIsOnscreen((int) row);
        }
    updateControls();
    repaint();
}

bool BatchConvertPanel::removeAllowed() const
{
    return ! converter->converting && ! converter->adding && list.getNumSelectedRows() > 0;
}

void BatchConvertPanel::updateControls()
{
    const bool converting = converter->converting;
    const bool adding = converter->adding;
    const bool idle = ! converting && ! adding;
    // While converting, sources and settings are locked. During an add alone they stay enabled,
    // and only remove, clear and convert wait.
    for (juce::Component* control : std::initializer_list<juce::Component*> {
             &addFilesKey, &addFolderKey, &changeKey, &subfoldersSwitch, &downmixSwitch, &formatBox, &qualityBox })
        control->setEnabled(! converting);
    removeKey.setEnabled(removeAllowed());
    clearKey.setEnabled(idle && ! jobs.empty());

    // Failed and cancelled jobs still count as convertible, so CONVERT ALL can run them again;
    // done and unreadable ones cannot.
    const bool convertible = std::any_of(jobs.begin(), jobs.end(), [](const auto& job) {
        return job.state != JobState::unreadable && job.state != JobState::done;
    });
    // Convert and cancel share the same bounds and swap visibility, so one place shows whichever
    // applies.
    convertKey.setVisible(! converting);
    convertKey.setEnabled(! adding && convertible);
    cancelKey.setVisible(converting);
    // OPEN FOLDER appears only after a finished run's summary, and only if the destination exists.
    openFolderKey.setVisible(summaryShown && destination.isDirectory());
}

void BatchConvertPanel::removeSelected()
{
    if (converter->converting || converter->adding)
        return;
    std::vector<int> rows;
    const auto selected = list.getSelectedRows();
    for (int i = 0; i < selected.getNumRanges(); ++i)
    {
        const auto range = selected.getRange(i);
        // Ranges are end-exclusive, so this lists each selected row once before sorting.
        for (int row = range.getStart(); row < range.getEnd(); ++row)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    // The selection is cleared before removing, so no selection is left on rows that shift up
    // after the removal.
    list.deselectAllRows();
    converter->remove(rows);
}

bool BatchConvertPanel::isPaused() const
{
    return converter->paused;
}

void BatchConvertPanel::timerCallback()
{
    const auto mode = session.getMode();
    // This is re-evaluated on every tick, so the converter pauses when the session starts
    // recording and resumes when it stops.
    converter->paused = Session::isRecordingMode(mode);

    if (convertStarted && ! converter->converting)
    {
        summaryShown = true;
        status = conversionSummary(converter->getSummary());
        // Reads false here, so the summary is posted once per run, not on every later tick.
        convertStarted = converter->converting;
    }
    if (addStarted && ! converter->adding)
    {
        status = addSummary(converter->getLastAdded());
        addStarted = converter->adding;
    }
    const bool converting = converter->converting;
    if (converting && ! isPaused())
    {
        // The reels turn 0.42 per tick only while work is moving; when paused they hold still.
        reelAngle += 0.42f;
        if (reelAngle > twoHundredPi)
            reelAngle -= twoHundredPi;
        list.repaint();
    }
    // A full refresh runs when the job list has changed. It also runs on every tick while paused,
    // so the rows keep showing their waiting text.
    if (converter->changes != seenChanges || (converting && isPaused()))
    {
        refresh();
        return;
    }
    if (converter->progressTicks == seenTicks)
        return;
    seenTicks = converter->progressTicks;
    // The converting row's progress is updated in the local copy, after a bounds check against
    // `jobs`, and only that row is repainted; this is cheaper than reloading every job.
    if (const auto now = converter->getConvertingProgress(); now && now->first >= 0 && now->first < (int) jobs.size())
    {
        jobs[(size_t) now->first].progress = now->second;
        list.repaintRow(now->first);
    }
    repaint();
}

juce::String BatchConvertPanel::statusLine() const
{
    if (converter->adding)
        return "Adding files...";
    if (converter->converting && isPaused())
        return "Waiting: Wendloft is recording. Converting goes on by itself when the recording stops.";
    if (converter->converting)
    {
        // Unreadable jobs are left out of the total. With 2 of 5 finished this reads "Converting 3
        // of 5", and min stops it passing the total once all are finished.
        int total = 0, finished = 0;
        for (const auto& job : jobs)
        {
            if (job.state != JobState::unreadable)
                ++total;
            if (job.state == JobState::done || job.state == JobState::failed || job.state == JobState::cancelled)
                ++finished;
        }
        const int percent = juce::roundToInt(converter->getOverallProgress() * 100.0);
        return "Converting " + juce::String(std::min(1 + finished, total)) + " of " + juce::String(total) + " - "
               + juce::String(percent) + "%";
    }
    // The order of precedence is: adding, paused, converting, the last summary, then the count of
    // files or the empty-list hint.
    if (status.isNotEmpty())
        return status;
    if (! jobs.empty())
        return plural((int) jobs.size(), " file. ", " files. ") + "Choose a format and press CONVERT ALL.";
    return "Add files or a folder, or drop files here.";
}

void BatchConvertPanel::chooseFiles(bool folder)
{
    // The remembered source folder is used only if it is an absolute path to an existing folder;
    // otherwise the chooser opens in the music folder.
    const auto stored = juce::File::isAbsolutePath(session.getSettings().getValue("batchSourceFolder"))
                            ? juce::File(session.getSettings().getValue("batchSourceFolder"))
                            : juce::File();
    const auto start = stored.isDirectory() ? stored : musicFolder();
    int chooserFlags = juce::FileBrowserComponent::openMode;
    if (folder)
    {
        chooser = std::make_unique<juce::FileChooser>("Add a folder of sound files", start, juce::String(), true);
        chooserFlags |= juce::FileBrowserComponent::canSelectDirectories;
    }
    else
    {
        chooser = std::make_unique<juce::FileChooser>("Add sound files", start, batch::readableWildcard(), true);
        chooserFlags |= juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::canSelectMultipleItems;
    }
    // The chooser is held in a member so it outlives this call. The SafePointer lets the callback
    // do nothing if the panel was deleted while the dialog was open.
    chooser->launchAsync(chooserFlags, [safe = juce::Component::SafePointer<BatchConvertPanel>(this),
                                 folder](const juce::FileChooser& chosen) {
        const auto results = chosen.getResults();
        auto* panel = safe.getComponent();
        if (panel == nullptr || results.isEmpty())
            return;
        // For a folder pick, the folder itself is remembered; for files, the parent of the first
        // file.
        const auto source = folder ? results.getFirst() : results.getFirst().getParentDirectory();
        panel->session.getSettings().setValue("batchSourceFolder", source.getFullPathName());
        panel->addItems(results);
    });
}

void BatchConvertPanel::chooseDestination()
{
    const auto start = destination.isDirectory() ? destination : destination.getParentDirectory();
    chooser = std::make_unique<juce::FileChooser>("Where the converted files go", start, juce::String(), true);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                         [safe = juce::Component::SafePointer<BatchConvertPanel>(this)](const juce::FileChooser& chosen) {
                             const auto result = chosen.getResult();
                             // An empty result means the dialog was cancelled, and the destination
                             // is left as it was.
                             if (safe == nullptr || result == juce::File())
                                 return;
                             safe->destination = result;
                             safe->session.getSettings().setValue("batchFolder", result.getFullPathName());
                             safe->repaint();
                         });
}

bool BatchConvertPanel::isInterestedInFileDrag(const juce::StringArray&)
{
    // Drops are refused during conversion, in line with the guard in addItems.
    return ! converter->converting;
}

void BatchConvertPanel::fileDragEnter(const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void BatchConvertPanel::fileDragExit(const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void BatchConvertPanel::filesDropped(const juce::StringArray& paths, int, int)
{
    dragOver = false;
    repaint();
    juce::Array<juce::File> files;
    // Only absolute paths become files; anything else in the drop is skipped.
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath(path))
            files.add(juce::File(path));
    addItems(files);
}

bool BatchConvertPanel::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    // Only Delete and Backspace are handled; other keys return false and pass on to the parents.
    if (code != juce::KeyPress::deleteKey && code != juce::KeyPress::backspaceKey)
        return false;
    removeSelected();
    return true;
}

void BatchConvertPanel::layoutTopRow(int width)
{
    // The add keys and switches fill the row from the left, then clear and remove are taken from
    // the right end.
    auto row = juce::Rectangle<int>(16, 58, width, 26);
    const auto fromLeft = [&row](juce::Component& c, int w, int gap) {
        c.setBounds(row.removeFromLeft(w));
        row.removeFromLeft(gap);
    };
    fromLeft(addFilesKey, 112, 8);
    fromLeft(addFolderKey, 118, 12);
    fromLeft(subfoldersSwitch, 170, 8);
    fromLeft(downmixSwitch, 176, 0);
    clearKey.setBounds(row.removeFromRight(74));
    row.removeFromRight(8);
    removeKey.setBounds(row.removeFromRight(84));
}

void BatchConvertPanel::resized()
{
    // Margins are 16 px. The list takes the height minus 250, and the controls below it are placed
    // from the bottom edge, so they stay put when the panel grows.
    const int w = std::max(0, getWidth() - 32);
    const int h = getHeight();
    layoutTopRow(w);
    list.setBounds(16, 100, w, std::max(0, h - 250));
    formatBox.setBounds(16, h - 124, 210, 26);
    qualityBox.setBounds(formatBox.getRight() + 10, h - 124, 120, 26);
    changeKey.setBounds(16 + w - 92, h - 124, 92, 26);
    convertKey.setBounds(16 + w - 140, h - 66, 140, 28);
    cancelKey.setBounds(convertKey.getBounds());
    // The key sits from w-302 to w-132 relative to the panel, ending 8 px left of the convert key
    // at w-124.
    openFolderKey.setBounds(16 + w - 318, h - 66, 170, 28);
}

void BatchConvertPanel::paint(juce::Graphics& g)
{
    const auto& s = skin();
    const int width = getWidth();
    g.setGradientFill(juce::ColourGradient::vertical(s.bandLight, 0.0f, s.band, (float) getHeight()));
    g.fillAll();

    g.setColour(s.wave);
    g.setFont(fonts::label(16.0f, true));
    g.drawText("BATCH CONVERT", 16, 12, width - 32, 20, juce::Justification::centredLeft, false);
    g.setColour(s.bandText.withAlpha(0.6f));
    g.setFont(fonts::label(11.0f, false));
    g.drawText("Changes the format only - nothing of the take on the deck (trim, fades, EQ, speed, reverb) goes in. "
               "The originals are never changed or replaced.",
               16, 34, width - 32, 16, juce::Justification::centredLeft, true);
    paintFormatRow(g);
    paintProgress(g);
}

void BatchConvertPanel::paintFormatRow(juce::Graphics& g)
{
    const auto& s = skin();
    const auto format = formatBox.getBounds();
    const auto quality = qualityBox.getBounds();
    g.setColour(s.bandText.withAlpha(0.85f));
    g.setFont(fonts::label(9.5f, true));
    g.drawText("FORMAT", format.getX(), format.getY() - 16, 120, 14, juce::Justification::centredLeft, false);
    if (qualityBox.isVisible())
        g.drawText("QUALITY", quality.getX(), quality.getY() - 16, 120, 14, juce::Justification::centredLeft, false);
    g.drawText("SAVE INTO", quality.getRight() + 16, quality.getY() - 16, 120, 14, juce::Justification::centredLeft,
               false);

    g.setColour(s.bandText.withAlpha(0.5f));
    g.setFont(fonts::label(10.0f, false));
    g.drawText(formatNote(currentFormat()), format.getX(), format.getBottom() + 4, 420, 14,
               juce::Justification::centredLeft, false);

    const auto box = juce::Rectangle<int>(quality.getRight() + 16, format.getY(),
                                          std::max(0, changeKey.getX() - 24 - (quality.getRight() + 16)), 26)
                         .toFloat();
    g.setColour(listBackground);
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(s.wave.withAlpha(0.3f));
    g.drawRoundedRectangle(box, 4.0f, 1.0f);
    g.setColour(s.vfd);
    g.setFont(fonts::label(11.5f, false));
    // Long paths are cut with an ellipsis to fit the box.
    g.drawText(destination.getFullPathName(), box.reduced(8.0f, 0.0f), juce::Justification::centredLeft, true);
}

void BatchConvertPanel::paintProgress(juce::Graphics& g)
{
    const auto& s = skin();
    // The track stops short of OPEN FOLDER when that key is showing, otherwise short of the
    // convert key.
    const int barEnd = openFolderKey.isVisible() ? openFolderKey.getX() : convertKey.getX();
    const auto track = juce::Rectangle<float>(16.0f, (float) convertKey.getY() + 9.0f,
                                              (float) std::max(0, barEnd - 32), 10.0f);
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.fillRoundedRectangle(track, 5.0f);
    const double progress = converter->getOverallProgress();
    // The fill shows only during a run or after its summary; min caps it at the full track width.
    if ((converter->converting || summaryShown) && progress > 0.0)
    {
        g.setColour(s.wave);
        g.fillRoundedRectangle(track.withWidth(track.getWidth() * (float) std::min(1.0, progress)), 5.0f);
    }
    g.setColour(s.cream);
    g.setFont(fonts::label(11.5f, false));
    g.drawText(statusLine(), 16, convertKey.getY() + 25, getWidth() - 32, 16, juce::Justification::centredLeft, true);
}

void BatchConvertPanel::paintOverChildren(juce::Graphics& g)
{
    const auto& s = skin();
    const auto area = list.getBounds();
    const float centreY = (float) area.getCentreY();
    // The gap is 55% of the list height, capped at 150; a 200 px list gives 110.
    const float gap = std::min(0.55f * (float) area.getHeight(), 150.0f);
    const auto textBand = juce::Rectangle<float>((float) area.getX(), centreY + gap / 2.0f - 6.0f,
                                                 (float) area.getWidth(), 20.0f);
    g.setFont(fonts::label(13.0f, false));
    // An empty list gets the faded cassette and the hint; a filled list shows text only while
    // files are dragged over it.
    if (jobs.empty())
        paintEmptyList(g, area);
    else if (dragOver)
    {
        g.setColour(s.wave);
        g.drawText("Drop to add", textBand, juce::Justification::centred, false);
    }
    if (dragOver)
    {
        g.setColour(s.wave);
        g.drawRoundedRectangle(area.toFloat().reduced(3.0f), 6.0f, 2.0f);
    }
}

void BatchConvertPanel::paintEmptyList(juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto& s = skin();
    const float gap = std::min(0.55f * (float) area.getHeight(), 150.0f);
    const float centreY = (float) area.getCentreY();
    // The cassette keeps a 1.58:1 shape, sized from the gap and placed 14 px above centre.
    const auto cassette = juce::Rectangle<float>(1.58f * gap, gap)
                              .withCentre({ (float) area.getCentreX(), centreY - 14.0f });
    {
        juce::Graphics::ScopedSaveState saved(g);
        // A transparency layer fades the whole cassette at once: 0.45 at rest, 0.9 while a drag is
        // over the list.
        g.beginTransparencyLayer(dragOver ? 0.9f : 0.45f);
        CassetteView::drawCassette(g, cassette, 0.0, 0.0f, 0.4f, {}, false, false, true);
        g.endTransparencyLayer();
    }
    g.setColour(dragOver ? s.wave : s.bandText.withAlpha(0.5f));
    g.setFont(fonts::label(13.0f, false));
    g.drawText(dragOver ? "Drop to add" : "Drop sound files or folders here, or press ADD FILES",
               juce::Rectangle<float>((float) area.getX(), centreY + gap / 2.0f - 6.0f, (float) area.getWidth(), 20.0f),
               juce::Justification::centred, false);
}

int BatchConvertPanel::getNumRows()
{
    return (int) jobs.size();
}

void BatchConvertPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Rows are checked against the local copy, which can be shorter than the list box's view
    // between refreshes.
    if (row < 0 || row >= (int) jobs.size())
        return;
    const auto& s = skin();
    const auto& job = jobs[(size_t) row];
    const float inner = (float) height - 12.0f;
    // The cassette has a 6 px margin top and bottom, and its width is 1.58 times its height; a 72
    // px row gives 60 high and 94.8 wide.
    const float cw = 1.58f * inner;
    if (selected)
        g.fillAll(s.wave.withAlpha(0.14f));

    const bool converting = job.state == JobState::converting;
    const double p = clamped(job.progress);
    // Waiting and unreadable jobs show the tape at its start, done jobs at its end; other states
    // use the clamped progress.
    double position = p;
    if (job.state == JobState::waiting || job.state == JobState::unreadable)
        position = 0.0;
    else if (job.state == JobState::done)
        position = 1.0;
    float left = 0.0f, right = 0.4f;
    if (converting && ! isPaused())
    {
        left = -reelAngle;
        // The right reel turns faster when less is done: the factor 1 + 1.2(1 - p) is 2.2 at the
        // start and 1 at the end.
        right = reelAngle * (1.0f + 1.2f * (1.0f - (float) p));
    }
    CassetteView::drawCassette(g, { 10.0f, 6.0f, cw, inner }, position, left, right, {}, true, false, false);

    const bool bad = job.state == JobState::failed || job.state == JobState::unreadable;
    g.setColour(bad ? failedRed : cassetteLabelInk);
    g.setFont(fonts::handwriting(0.15f * inner));
    // The label area is placed relative to the cassette, which starts at 10, 6.
    const auto labelArea = juce::Rectangle<float>(0.165f * cw + 10.0f, 0.055f * inner + 6.0f, 0.68f * cw, 0.19f * inner);
    g.drawFittedText(job.source.getFileNameWithoutExtension(), labelArea.toNearestInt(),
                     juce::Justification::centred, 1, 0.6f);

    g.setColour(infoInk);
    g.setFont(fonts::label(std::max(0.072f * inner, 7.0f), true));
    g.drawText(infoLine(job),
               juce::Rectangle<float>(0.09f * cw + 10.0f, 0.603f * inner + 6.0f, 0.82f * cw, 0.052f * inner),
               juce::Justification::centred, true);

    const juce::Point<float> stickerCentre { 0.88f * cw + 10.0f, 0.436f * inner + 6.0f };
    // Done jobs get a tick sticker, failed and unreadable jobs a red cross; other states get none.
    if (job.state == JobState::done)
        drawSticker(g, stickerCentre, 0.045f * cw, s.vfd.darker(0.3f), true);
    else if (bad)
        drawSticker(g, stickerCentre, 0.045f * cw, failedRed, false);

    paintRowText(g, job, row, width, height);
}

void BatchConvertPanel::paintRowText(juce::Graphics& g, const batch::Converter::Job& job, int, int width, int height)
{
    const auto& s = skin();
    const float cw = 1.58f * ((float) height - 12.0f);
    // The text starts 18 px right of the cassette, which itself starts 10 px in.
    const int x0 = (int) (cw + 28.0f);
    const int textWidth = std::max(0, width - (int) cw - 38);
    const auto red = s.red.brighter(0.4f);
    const double p = clamped(job.progress);
    const auto& info = job.info;
    RowText text;

    switch (job.state)
    {
        case JobState::waiting:
            // A file with more than two channels cannot go through unless downmix is on, so it is
            // flagged in red.
            if (info.channels > 2 && ! downmixSwitch.getToggleState())
            {
                text = { "Needs MIX DOWN TO STEREO",
                         "It has " + juce::String(info.channels)
                             + " channels. Turn the switch on to mix it to stereo; otherwise it is left out.",
                         {}, red };
            }
            else
            {
                auto detail = batch::rateNote(info.sampleRate, currentFormat());
                if (info.channels > 2)
                    detail = juce::String(info.channels) + " channels ("
                             + batch::Downmix::forChannels(info.channels, info.channelMask).label
                             + "): mixed down to stereo" + (detail.isNotEmpty() ? "; " : "") + detail;
                text = { "Waiting", detail, {}, s.bandText.withAlpha(0.7f) };
            }
            break;
        case JobState::unreadable: text = { "Can't convert", job.message, {}, red }; break;
        case JobState::converting:
        {
            juce::String detail;
            if (info.sampleRate > 0.0)
            {
                // The time line needs a known sample rate. For 441000 samples at 44100 Hz and p =
                // 0.3, it reads 3 s of 10 s.
                const double seconds = (double) info.length / info.sampleRate;
                detail = formatTime(seconds * p, false) + " of " + formatTime(seconds, false);
            }
            const auto title = isPaused() ? juce::String("Waiting while Wendloft records")
                                          : "Converting  " + juce::String(juce::roundToInt(p * 100.0)) + "%";
            text = { title, detail, {}, s.vfd };
            break;
        }
        // Done rows show the output file name as the detail and the converter's message, if any,
        // as the note.
        case JobState::done: text = { "Done", job.output.getFileName(), job.message, s.vfd }; break;
        case JobState::failed: text = { "Failed", job.message, {}, red }; break;
        case JobState::cancelled: text = { "Cancelled", job.message, {}, s.bandText.withAlpha(0.6f) }; break;
    }

    g.setColour(text.colour);
    g.setFont(fonts::label(14.0f, true));
    g.drawText(text.title, x0, 8, textWidth, 20, juce::Justification::centredLeft, true);
    // Converting rows get a monospaced time line and a thin progress bar in place of the note.
    if (job.state == JobState::converting)
    {
        g.setFont(fonts::mono(13.0f));
        g.drawText(text.detail, x0, 30, textWidth, 16, juce::Justification::centredLeft, true);
        const auto bar = juce::Rectangle<float>((float) x0, 52.0f, (float) textWidth, 5.0f);
        g.setColour(juce::Colours::white.withAlpha(0.08f));
        g.fillRoundedRectangle(bar, 2.5f);
        g.setColour(s.wave);
        g.fillRoundedRectangle(bar.withWidth(bar.getWidth() * (float) p), 2.5f);
    }
    else
    {
        const bool done = job.state == JobState::done;
        g.setColour(text.colour.withMultipliedAlpha(done ? 1.0f : 0.8f));
        g.setFont(fonts::label(11.0f, done));
        g.drawText(text.detail, x0, 30, textWidth, 16, juce::Justification::centredLeft, true);
        if (text.note.isNotEmpty())
        {
            g.setColour(text.colour.withMultipliedAlpha(0.7f));
            g.setFont(fonts::label(10.0f, false));
            g.drawText(text.note, x0, 48, textWidth, 14, juce::Justification::centredLeft, true);
        }
    }

    g.setColour(s.bandText.withAlpha(0.4f));
    g.setFont(fonts::label(9.5f, false));
    // The source file's folder is shown in the bottom line of every row.
    g.drawText(job.source.getParentDirectory().getFullPathName(), x0, height - 22, textWidth, 14,
               juce::Justification::centredLeft, true);
    g.setColour(juce::Colours::white.withAlpha(0.05f));
    g.drawHorizontalLine(height - 1, 0.0f, (float) width);
}

juce::String BatchConvertPanel::getTooltipForRow(int row)
{
    if (row < 0 || row >= (int) jobs.size())
        return {};
    const auto& job = jobs[(size_t) row];
    auto tip = job.source.getFullPathName();
    // An output path is added only once the job has one.
    if (job.output != juce::File())
        tip << "\n-> " << job.output.getFullPathName();
    if (job.message.isNotEmpty())
        tip << "\n" << job.message;
    return tip;
}

void BatchConvertPanel::deleteKeyPressed(int)
{
    // This is the list box's own delete route, used when the list has focus; keyPressed covers the
    // panel itself.
    removeSelected();
}

void BatchConvertPanel::selectedRowsChanged(int)
{
    // The remove key follows the selection right away instead of waiting for the next refresh.
    removeKey.setEnabled(removeAllowed());
}
} // namespace wendloft::ui
