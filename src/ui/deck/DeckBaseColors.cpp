/*
 * Builds and answers the COLORS menu. skinMenu reloads the color files from skinFolders() each
 * time it opens, so files edited since the last opening are listed. A chosen skin is applied, its
 * name is stored under the "skinName" setting, and onSkinChanged is called. saveColours writes the
 * current skin as a new, non-built-in file in the user's color folder, reloads the list, selects
 * that copy and opens it with the deck's dialogs.
 */
#include "ui/deck/DeckBase.h"

#include "ui/deck/DeckMenus.h"

#include "ui/look/ColourFiles.h"
#include "ui/look/SkinList.h"

namespace wendloft::ui
{
namespace
{
using deckMenus::colourNoteId;
using deckMenus::firstSkinId;
using deckMenus::openColoursFolderId;
using deckMenus::saveColoursId;

// The user's own color files live in the last folder skinFolders() returns; both the menu and
// saveColours use it.
juce::File userColourFolder()
{
    return skinFolders().back();
}

juce::PopupMenu skinMenu()
{
    loadSkinFiles(skinFolders());
    juce::PopupMenu menu;
    menu.addSectionHeader("Colors");
    // The "Your color files" header goes in once, just before the first skin that is not built in.
    bool headed = false;
    for (int i = 0; i < getNumSkins(); ++i)
    {
        const auto& s = getSkin(i);
        if (! s.builtIn && ! headed)
        {
            menu.addSeparator();
            menu.addSectionHeader("Your color files");
            headed = true;
        }
        auto text = s.name;
        if (s.blurb.isNotEmpty())
            text << "  -  " << s.blurb;
        // Item ids are firstSkinId plus the skin's index, and the current skin is shown ticked.
        menu.addItem(firstSkinId + i, text, true, i == getSkinIndex());
    }
    menu.addSeparator();
    menu.addItem(saveColoursId, "Save these colors as a file to change...");
    menu.addItem(openColoursFolderId, "Open the colors folder");
    menu.addItem(colourNoteId,
                 "A color file is a small text file (.tapecolors), with an optional .png picture over the face", false);
    return menu;
}
} // namespace

void DeckBase::showSkinMenu()
{
    juce::Component::SafePointer<DeckBase> deck(this);
    // The SafePointer turns null if the deck is deleted while the menu is open; id 0 means the
    // menu was dismissed.
    dialogs->showMenu(skinMenu(), colorsKey, [deck](int id) {
        auto* const self = deck.getComponent();
        if (self != nullptr && id != 0)
            self->skinMenuChosen(id);
    });
}

void DeckBase::skinMenuChosen(int id)
{
    // Any id at or above firstSkinId is read as a skin index, so the other menu ids only reach
    // their branches while they sit below it.
    if (id >= firstSkinId)
    {
        setSkin(id - firstSkinId);
        session.getSettings().setValue("skinName", skin().name);
        if (onSkinChanged)
            onSkinChanged();
    }
    else if (id == openColoursFolderId)
    {
        const auto folder = userColourFolder();
        folder.createDirectory();
        dialogs->show(folder);
    }
    else if (id == saveColoursId)
        saveColours();
}

void DeckBase::saveColours()
{
    const auto folder = userColourFolder();
    const auto current = skin();
    Skin copy = current;
    copy.builtIn = false;
    copy.blurb = "Edited from " + current.name;
    auto name = current.name + " (mine)";
    auto fileFor = [&](const juce::String& n) { return folder.getChildFile(juce::File::createLegalFileName(n) + ".tapecolors"); };
    auto file = fileFor(name);
    // Picks a free name: if "X (mine)" exists, "X (mine 2)" is tried, then "X (mine 3)", until no
    // such file exists.
    for (int n = 2; file.exists(); ++n)
    {
        name = current.name + " (mine " + juce::String(n) + ")";
        file = fileFor(name);
    }
    copy.name = name;
    if (! saveSkinFile(copy, file))
    {
        session.setStatus("The color file could not be written in " + folder.getFullPathName(), true);
        return;
    }
    // Reloading first lets setSkinByName find the file just written.
    loadSkinFiles(skinFolders());
    setSkinByName(name);
    session.getSettings().setValue("skinName", skin().name);
    if (onSkinChanged)
        onSkinChanged();
    session.setStatus("Saved " + file.getFileName()
                          + " - open it in a text editor, change the colors, save, and pick it again under COLORS.",
                      false);
    dialogs->show(file);
}
} // namespace wendloft::ui
