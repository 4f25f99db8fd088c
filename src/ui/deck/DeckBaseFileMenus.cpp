/*
 * Runs the SAVE, LOAD, EJECT and ALBUM menus and the file and folder choosers behind them, then
 * hands each answer to the Session. Every asynchronous callback holds a SafePointer and returns if
 * the deck has been deleted before the menu or chooser answers. Save paths pass through
 * saveChecked, so a name changed by adding an extension is still confirmed before it is
 * overwritten. requestQuit stops any recording, then asks before closing only when a take exists
 * and is unsaved in the current view's sense: the tape in advanced view, the take otherwise.
 */
#include "ui/deck/DeckBase.h"

#include "io/SaveTargets.h"
#include "platform/UserFolders.h"
#include "ui/deck/DeckMenus.h"
#include "ui/panels/SongNamesPanel.h"

namespace wendloft::ui
{
namespace menus = deckMenus;

namespace
{
using Browser = juce::FileBrowserComponent;
// Save choosers warn about overwriting the name the user typed; saveChecked covers the name after
// the extension is added.
constexpr int saveFlags = Browser::saveMode | Browser::canSelectFiles | Browser::warnAboutOverwriting;
constexpr int openFlags = Browser::openMode | Browser::canSelectFiles;
constexpr int folderFlags = Browser::openMode | Browser::canSelectDirectories;
const char* const tapeExtension = ".wendloft";

// A folder from a settings key when it names one, else the fallback.
juce::File folderSetting(Session& session, const char* key, const juce::File& fallback)
{
    const juce::File stored(session.getSettings().getValue(key));
    // An empty setting, or a stored path that is no longer a directory, falls back to the given
    // folder.
    return session.getSettings().getValue(key).isNotEmpty() && stored.isDirectory() ? stored : fallback;
}

juce::File tapeFolder(Session& session)
{
    return folderSetting(session, "tapeFolder", session.getSaveFolder());
}
} // namespace

void DeckBase::showSaveMenu()
{
    // Nothing is saved without a take or while recording.
    if (! session.hasTake() || Session::isRecordingMode(session.getMode()))
        return;
    juce::Component::SafePointer<DeckBase> deck(this);
    dialogs->showMenu(menus::saveMenu(session), saveKey, [deck](int id) {
        auto* const self = deck.getComponent();
        if (self != nullptr && id != 0)
            self->saveMenuChosen(id);
    });
}

void DeckBase::saveMenuChosen(int id)
{
    if (id == menus::saveTapeId)
    {
        chooseTapeToSave();
        return;
    }
    // Stem entries use ids above stemsIdOffset: id stemsIdOffset + k picks the same format choice
    // as plain id k, with stems on.
    const bool stems = id > menus::stemsIdOffset;
    if (const auto choice = menus::choiceFor(stems ? id - menus::stemsIdOffset : id, 1))
        chooseSaveFile(*choice, stems);
}

void DeckBase::chooseSaveFile(const SaveOptions& options, bool stems)
{
    const auto ext = extensionFor(options.format);
    const auto folder = session.getSaveFolder();
    folder.createDirectory();
    const bool advanced = session.getView() == Session::View::advanced;
    // The suggested name is the take name, with "Mix" as the fallback in advanced view and "Take"
    // otherwise.
    const auto name = safeFileName(session.getTakeName(), advanced ? "Mix" : "Take", ext);

    DeckDialogs::FileRequest request;
    request.title = stems ? "Save the mix and each track" : (advanced ? "Save the mix" : "Save the take");
    request.initial = folder.getChildFile(name + ext);
    request.patterns = "*" + ext;
    request.flags = saveFlags;
    juce::Component::SafePointer<DeckBase> deck(this);
    dialogs->chooseFile(request, [deck, options, stems, ext](const juce::File& chosen) {
        auto* const self = deck.getComponent();
        // An empty File means the chooser was cancelled.
        if (self == nullptr || chosen == juce::File())
            return;
        const auto file = menus::withSaveExtension(chosen, ext);
        // The deck is checked again inside save because saveChecked may run it later, after a
        // question.
        self->saveChecked(chosen, file, [deck, file, options, stems] {
            auto* const again = deck.getComponent();
            if (again == nullptr)
                return;
            again->session.saveTo(file, options, stems);
            again->takeFocusBack();
        });
    });
}

// The chooser asked about replacing the name the user typed; when the extension made it
// another name, that file has not been asked about yet.
void DeckBase::saveChecked(const juce::File& chosen, const juce::File& file, std::function<void()> save)
{
    // Saves at once when the extension did not change the name, since the chooser already asked
    // about it, or when the target does not exist. Example: "song" typed with song.wav present
    // leads to the Replace question; "song.wav" typed goes straight to saving.
    if (file == chosen || ! file.exists())
    {
        save();
        return;
    }
    DeckDialogs::Question question;
    question.message = "A file named \"" + file.getFileName() + "\" already exists in \""
                       + file.getParentDirectory().getFileName() + "\". Do you want to replace it?";
    question.yes = "Replace";
    question.no = "Cancel";
    // The save runs only if the user answers Replace.
    dialogs->ask(question, this, std::move(save));
}

void DeckBase::chooseTapeToSave()
{
    const auto folder = tapeFolder(session);
    folder.createDirectory();
    auto initial = session.getTapeFile();
    // A tape never saved before starts from the take name in the tape folder, or "My tape" when
    // that gives no name.
    if (initial == juce::File())
        initial = folder.getChildFile(safeFileName(session.getTakeName(), "My tape", tapeExtension) + tapeExtension);
    DeckDialogs::FileRequest request { "Save the whole tape", initial, juce::String("*") + tapeExtension, saveFlags };
    juce::Component::SafePointer<DeckBase> deck(this);
    dialogs->chooseFile(request, [deck](const juce::File& chosen) {
        auto* const self = deck.getComponent();
        if (self == nullptr || chosen == juce::File())
            return;
        // A name without the tape extension gets it: "mine" becomes "mine.wendloft".
        const auto file = chosen.hasFileExtension(tapeExtension) ? chosen : chosen.withFileExtension(tapeExtension);
        self->saveChecked(chosen, file, [deck, file] {
            auto* const again = deck.getComponent();
            if (again == nullptr)
                return;
            again->session.saveTape(file);
            again->takeFocusBack();
        });
    });
}

void DeckBase::chooseTapeToOpen()
{
    DeckDialogs::FileRequest request { "Open a tape", tapeFolder(session), juce::String("*") + tapeExtension, openFlags };
    juce::Component::SafePointer<DeckBase> deck(this);
    dialogs->chooseFile(request, [deck](const juce::File& chosen) {
        auto* const self = deck.getComponent();
        if (self == nullptr)
            return;
        // A cancelled or missing choice only gives focus back.
        if (chosen.existsAsFile())
            self->session.openTape(chosen);
        self->takeFocusBack();
    });
}

void DeckBase::chooseFileToLoad(bool asTrack)
{
    const auto mode = session.getMode();
    // Loading is refused while recording or while the session is busy.
    if (Session::isRecordingMode(mode) || mode == Session::Mode::busy)
        return;
    DeckDialogs::FileRequest request { "Load a sound file",
                                       folderSetting(session, "loadFolder", platform::userMusicFolder()),
                                       TakeLoader::wildcard(), openFlags };
    juce::Component::SafePointer<DeckBase> deck(this);
    dialogs->chooseFile(request, [deck, asTrack](const juce::File& chosen) {
        auto* const self = deck.getComponent();
        if (self == nullptr)
            return;
        if (chosen.existsAsFile())
        {
            // asTrack adds the file as a further track; otherwise the file is loaded as the take.
            if (asTrack)
                self->session.addFileAsTrack(chosen);
            else
                self->session.loadFile(chosen);
        }
        self->takeFocusBack();
    });
}

void DeckBase::chooseAlbumFolder(const SaveOptions& options)
{
    const auto folder = session.getAlbumFolder();
    folder.createDirectory();
    auto name = session.getAlbumTitle().trim();
    // A title that gives no usable file name becomes "Album".
    if (safeFileName(name, {}).isEmpty())
        name = "Album";
    DeckDialogs::FileRequest request { "Where to put the album folder \"" + name + "\" (" + describeFormat(options) + ")",
                                       folder, {}, folderFlags };
    juce::Component::SafePointer<DeckBase> deck(this);
    dialogs->chooseFile(request, [deck, name, options](const juce::File& chosen) {
        auto* const self = deck.getComponent();
        if (self == nullptr)
            return;
        if (chosen.isDirectory())
            self->session.saveAlbum(chosen, name, options);
        self->takeFocusBack();
    });
}

void DeckBase::showLoadMenu()
{
    // The list is captured once and passed to the callback, so a chosen index still refers to the
    // list that was shown.
    const auto takes = session.getEarlierTakes();
    juce::Component::SafePointer<DeckBase> deck(this);
    dialogs->showMenu(menus::loadMenu(session, takes), loadKey, [deck, takes](int id) {
        auto* const self = deck.getComponent();
        if (self != nullptr && id != 0)
            self->loadMenuChosen(id, takes);
    });
}

void DeckBase::loadMenuChosen(int id, const juce::Array<juce::File>& takes)
{
    switch (id)
    {
        case menus::loadFileId: chooseFileToLoad(false); return;
        case menus::addTrackFileId: chooseFileToLoad(true); return;
        case menus::openTapeId: chooseTapeToOpen(); return;
        case menus::showTakesFolderId:
        {
            const auto folder = session.getTakesFolder();
            folder.createDirectory();
            dialogs->show(folder);
            return;
        }
        case menus::batchConvertId:
            if (onBatchConvert)
                onBatchConvert();
            return;
        default: break;
    }
    // Remaining ids index the earlier takes from firstEarlierTakeId; ids outside that list are
    // ignored.
    const int i = id - menus::firstEarlierTakeId;
    if (i >= 0 && i < takes.size())
        session.loadFile(takes[i]);
}

void DeckBase::showEjectMenu()
{
    // Simple view has no menu: EJECT scraps track 0 at once.
    if (session.getView() == Session::View::simple)
    {
        session.scrapTrack(0);
        return;
    }
    // The track is taken when the menu opens, so a selection change while the menu is up does not
    // change which track is scrapped.
    const int track = session.getSelectedTrack();
    juce::Component::SafePointer<DeckBase> deck(this);
    dialogs->showMenu(menus::ejectMenu(session), ejectKey, [deck, track](int id) {
        auto* const self = deck.getComponent();
        if (self == nullptr)
            return;
        if (id == menus::scrapTrackId)
            self->session.scrapTrack(track);
        else if (id == menus::scrapTapeId)
            self->session.scrapTape();
    });
}

void DeckBase::showAlbumMenu()
{
    if (! session.canEdit())
    {
        session.setStatus("Record or load a take first, then ALBUM finds the songs in it.", false);
        return;
    }
    juce::Component::SafePointer<DeckBase> deck(this);
    dialogs->showMenu(menus::albumMenu(session), albumKey, [deck](int id) {
        auto* const self = deck.getComponent();
        if (self != nullptr && id != 0)
            self->albumMenuChosen(id);
    });
}

void DeckBase::albumMenuChosen(int id)
{
    switch (id)
    {
        // Ids 1 to 3 are presets, each passing a fixed set of arguments to detectDividers.
        case 1: session.detectDividers(-45.0f, 1.0, 20.0); return;
        case 2: session.detectDividers(-45.0f, 2.0, 20.0); return;
        case 3: session.detectDividers(-55.0f, 0.5, 20.0); return;
        // A divider is placed at the current playhead position.
        case menus::addDividerId: session.addDivider(session.getPosition()); return;
        case menus::clearDividersId:
            session.clearDividers();
            session.setStatus("The dividers are gone: one track.", false);
            return;
        case menus::nameSongsId: SongNamesPanel::show(session, albumKey); return;
        default: break;
    }
    // Any other id is read as an export format, counted from firstAlbumFormatId, and opens the
    // folder chooser.
    if (const auto choice = menus::choiceFor(id, menus::firstAlbumFormatId))
        chooseAlbumFolder(*choice);
}

void DeckBase::requestQuit(std::function<void()> quit)
{
    // Recording is stopped before the unsaved check, so the take just recorded is part of it.
    if (Session::isRecordingMode(session.getMode()))
        session.stop();
    const bool advanced = session.getView() == Session::View::advanced;
    const bool unsaved = advanced ? session.isTapeDirty() : session.isTakeDirty();
    // With no take, or nothing unsaved, quit runs without asking.
    if (! session.hasTake() || ! unsaved)
    {
        quit();
        return;
    }
    DeckDialogs::Question question;
    question.message = "Close Wendloft?\n\n";
    if (advanced)
        question.message << "The tape has not been saved. (SAVE > Save the whole tape keeps every track and the mix.)";
    else
        question.message << "\"" << session.getTakeName()
                         << "\" has not been saved. (A recording stays in LOAD > Earlier takes, without your edits.)";
    question.yes = "Close";
    question.no = "Cancel";
    dialogs->ask(question, this, std::move(quit));
}
} // namespace wendloft::ui
