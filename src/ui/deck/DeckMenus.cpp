/*
 * Builds the SAVE, LOAD, EJECT, ALBUM and PLAY mode menus from the Session's state, together with
 * the list of save formats and helpers that turn an id back into a format and fix a file's
 * extension. The 13 format choices from saveChoices form one table. addFormatList lays that table
 * out from any first id, so the same list serves the mix (1..13), the stems (101..113) and the
 * album (from 100). choiceFor reverses an id to a choice by the same index. Earlier takes are
 * opened with a fresh AudioFormatManager so their lengths can be shown.
 */
#include "ui/deck/DeckMenus.h"

#include "model/PlatformText.h"
#include "model/TimeText.h"
#include "platform/RegularFile.h"
#include "ui/look/PopupMenus.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace wendloft::ui::deckMenus
{
namespace
{
// Must equal the number of rows in saveChoices' table.
constexpr int choiceCount = 13;

bool sameChoice(const SaveOptions& a, const SaveOptions& b)
{
    if (a.format != b.format)
        return false;
    // Only lossy formats compare bitrates; the WAV rows carry 0 kbps and match on format alone, so
    // a last save of mp3 at 192 ticks only the "MP3 192" item.
    const bool hasRate = a.format == SaveFormat::mp3 || a.format == SaveFormat::ogg || a.format == SaveFormat::aac;
    return ! hasRate || a.kbps == b.kbps;
}

// The 13 choices with ids from firstId, a separator before each change of format, and the
// choice equal to `ticked` ticked (none when it is null).
void addFormatList(juce::PopupMenu& menu, int firstId, const SaveOptions* ticked)
{
    const auto choices = saveChoices();
    for (size_t i = 0; i < choices.size(); ++i)
    {
        // Putting a separator at each change of format splits the 13 items into four groups: WAV,
        // MP3, OGG, AAC.
        if (i > 0 && choices[i].format != choices[i - 1].format)
            menu.addSeparator();
        // Ids run from firstId to firstId + 12; a null ticked leaves every item unticked.
        menu.addItem(firstId + (int) i, choiceText(choices[i]), true,
                     ticked != nullptr && sameChoice(choices[i], *ticked));
    }
}

juce::String earlierTakeText(const juce::File& file, juce::AudioFormatManager& formats)
{
    auto text = file.getFileNameWithoutExtension();
    // For anything that is not a regular file no reader is opened, and only the name is shown.
    if (! platform::isRegularFile(file))
        return text;
    // createReaderFor gives null for a file it cannot read; otherwise the length is samples over
    // rate, so 2646000 at 44100 Hz reads as 60 s.
    if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor(file) })
        if (reader->sampleRate > 0.0)
            text << "    " << formatTime((double) reader->lengthInSamples / reader->sampleRate, false);
    return text;
}

juce::PopupMenu earlierTakesMenu(const juce::Array<juce::File>& takes)
{
    juce::PopupMenu menu;
    // An empty list gives a single disabled placeholder with id 99, so the submenu is never empty.
    if (takes.isEmpty())
    {
        menu.addItem(noEarlierTakesId, "(none yet)", false);
        return menu;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (int i = 0; i < takes.size(); ++i)
        menu.addItem(firstEarlierTakeId + i, earlierTakeText(takes[i], formats));
    return menu;
}
} // namespace

std::vector<SaveOptions> saveChoices()
{
    // The row order is the id order: row 0 (WAV 24-bit) gets firstId, row 3 (MP3 320) gets firstId
    // + 3.
    const std::pair<SaveFormat, int> table[choiceCount] = {
        { SaveFormat::wav24, 0 },  { SaveFormat::wav16, 0 },  { SaveFormat::wav32Float, 0 }, { SaveFormat::mp3, 320 },
        { SaveFormat::mp3, 256 },  { SaveFormat::mp3, 192 },  { SaveFormat::mp3, 128 },       { SaveFormat::ogg, 320 },
        { SaveFormat::ogg, 192 },  { SaveFormat::ogg, 128 },  { SaveFormat::aac, 192 },       { SaveFormat::aac, 160 },
        { SaveFormat::aac, 128 },
    };
    std::vector<SaveOptions> choices;
    for (const auto& [format, kbps] : table)
    {
        SaveOptions options;
        options.format = format;
        options.kbps = kbps;
        choices.push_back(options);
    }
    return choices;
}

juce::String choiceText(const SaveOptions& choice)
{
    const auto text = describeFormat(choice);
    const int space = text.indexOfChar(' ');
    // Splits at the first space, so a text such as "MP3 320 kbps" becomes "MP3  -  320 kbps"; a
    // text with no space is left as it is.
    return space < 0 ? text : text.substring(0, space) + "  -  " + text.substring(space + 1);
}

std::optional<SaveOptions> choiceFor(int id, int firstId)
{
    const auto choices = saveChoices();
    const int n = id - firstId;
    // With firstId 101, id 105 gives n = 4, which is MP3 256; ids outside the 13, including 0 for
    // a dismissed menu, give nullopt.
    if (n < 0 || n >= (int) choices.size())
        return std::nullopt;
    return choices[(size_t) n];
}

juce::PopupMenu saveMenu(const Session& session)
{
    juce::PopupMenu menu;
    // Gives an empty menu when there is no take or a recording is under way.
    if (! session.hasTake() || Session::isRecordingMode(session.getMode()))
        return menu;
    const auto last = session.getLastSaveOptions();
    if (session.getView() == Session::View::simple)
    {
        menu.addSectionHeader("Save the take, with your edits, as");
        // The simple view has one flat list with ids 1..13 and ticks the last format used.
        addFormatList(menu, 1, &last);
        return menu;
    }
    menu.addSectionHeader("Save");
    juce::PopupMenu mix, stems;
    addFormatList(mix, 1, &last);
    addFormatList(stems, 1 + stemsIdOffset, &last);
    menu.addSubMenu("The mix, as", mix);
    menu.addSubMenu("The mix and each track on its own (stems), as", stems);
    menu.addSeparator();
    menu.addItem(saveTapeId, "The whole tape, to open again later (.wendloft)...");
    return menu;
}

juce::PopupMenu loadMenu(const Session& session, const juce::Array<juce::File>& takes)
{
    juce::PopupMenu menu;
    const auto earlier = earlierTakesMenu(takes);
    if (session.getView() == Session::View::advanced)
    {
        const auto& tape = session.getTape();
        const int track = session.getSelectedTrack();
        // If the selected track is out of range, the name is empty.
        const auto name = track >= 0 && track < (int) tape.tracks.size() ? tape.tracks[(size_t) track].name
                                                                          : juce::String();
        menu.addItem(openTapeId, "Open a tape (.wendloft)...");
        menu.addSeparator();
        menu.addItem(loadFileId, "Load a sound file onto " + name + " (at the playhead)...");
        // Disabled once the tape holds Session::maxTracks tracks.
        menu.addItem(addTrackFileId, "Add a sound file as a new track...", (int) tape.tracks.size() < Session::maxTracks);
        menu.addSubMenu("Earlier takes, onto " + name, earlier);
    }
    else
    {
        addMenuItem(menu, loadFileId, platformText("Open a sound file...\tCtrl+O"));
        menu.addSubMenu("Earlier takes", earlier);
    }
    menu.addItem(showTakesFolderId, "Show the takes folder");
    menu.addSeparator();
    menu.addItem(batchConvertId, "Batch Convert files...");
    menu.addSeparator();
    // A disabled note, given its own id so that no result reaches it.
    menu.addItem(earlierTakesNoteId, "Wendloft keeps your last 30 recordings as they were made", false);
    return menu;
}

juce::PopupMenu ejectMenu(const Session& session)
{
    juce::PopupMenu menu;
    const auto& tape = session.getTape();
    const int track = session.getSelectedTrack();
    // With no valid selected track, EJECT offers nothing.
    if (track < 0 || track >= (int) tape.tracks.size())
        return menu;
    const auto& first = session.getClip(track, 0);
    auto scrapText = "Scrap " + tape.tracks[(size_t) track].name + "'s take";
    if (first.takeName.isNotEmpty())
        scrapText << " (" << first.takeName << ")";
    menu.addSectionHeader("EJECT");
    // Scrapping the track is enabled only while its first clip holds a take.
    menu.addItem(scrapTrackId, scrapText, first.take != nullptr);
    menu.addItem(scrapTapeId, "Scrap the whole tape - every track", tape.hasAudio());
    menu.addSeparator();
    // A disabled note; its id of 9 stays clear of the two scrap ids.
    menu.addItem(9, platformText("Ctrl+Z brings it back"), false);
    return menu;
}

juce::PopupMenu albumMenu(const Session& session)
{
    const int n = (int) session.getAlbumTracks().size();
    juce::PopupMenu menu;
    // Uses the singular for one track, e.g. "Album: 1 track", and the plural otherwise.
    menu.addSectionHeader("Album: " + juce::String(n) + (n == 1 ? " track" : " tracks"));
    // Ids 1..3 differ only in the gap and threshold that the deck asks for.
    menu.addItem(1, "Find the songs (gaps of 1 second or more)");
    menu.addItem(2, "Find the songs (gaps of 2 seconds or more)");
    menu.addItem(3, "Find the songs (gaps of half a second, quieter threshold)");
    menu.addSeparator();
    menu.addItem(addDividerId, "Add a divider at the playhead");
    menu.addItem(clearDividersId, "Remove every divider", ! session.getDividers().empty());
    menu.addItem(nameSongsId, "Name the songs (titles, artists, the album)...");
    menu.addSeparator();
    juce::PopupMenu formats;
    addFormatList(formats, firstAlbumFormatId, nullptr);
    // An album needs at least two tracks, so the submenu is disabled for 0 or 1.
    menu.addSubMenu("Save as an album, one file per song, as", formats, n > 1);
    // A disabled note, given id 9 so it stays clear of the action ids and the formats from 100.
    menu.addItem(9, "Dividers can also be dragged; right-click one to remove it", false);
    return menu;
}

juce::PopupMenu playModeMenu(const Session& session)
{
    juce::PopupMenu menu;
    menu.addSectionHeader("PLAY mode");
    const char* names[] = { "Normal play", "Loop highlighted section", "Loop selected clip",
                            "Always play from cursor point" };
    for (int i = 0; i < 4; ++i)
        menu.addItem(i + 1, names[i], true, (int) session.getPlayMode() == i);
    return menu;
}

juce::File withSaveExtension(const juce::File& chosen, const juce::String& ext)
{
    // "song.txt" with "wav" becomes "song.wav", "song" becomes "song.wav", and "song.wav" stays as
    // it is.
    return chosen.hasFileExtension(ext) ? chosen : chosen.withFileExtension(ext);
}
} // namespace wendloft::ui::deckMenus
