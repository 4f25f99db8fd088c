// The settings file as something from outside and as something shared: a file that cannot be
// read safely is set aside (or, when it is not a regular file, left alone) and the Session
// starts with its defaults, saying so; two Sessions on one file keep each other's changes; a
// settings file that is a link is written where the link leads and stays a link; a file that
// cannot be written is told of once, and the settings in use stay as they are.
#include "model/XmlFromOutside.h"
#include "support/ChildWithoutRoot.h"
#include "support/ScratchFolder.h"
#include "support/SessionHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wendloft::test
{
namespace
{
juce::String repeated(const juce::String& text, int times)
{
    const auto once = text.toStdString();
    std::string out;
    out.reserve(once.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        out += once;
    return juce::String::fromUTF8(out.data(), (int) out.size());
}

const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The text as it stands, byte for byte.
void writeText(const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithData(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

// What a symbolic link says, or nothing when `file` is not one.
juce::String linkText(const juce::File& file)
{
    char text[4096] = {};
    const auto length = ::readlink(file.getFullPathName().toRawUTF8(), text, sizeof(text) - 1);
    return length < 0 ? juce::String() : juce::String::fromUTF8(text, (int) length);
}

// The file's full path with its folder as the system finds it, where links lead.
juce::String realPathOf(const juce::File& file)
{
    char* folder = ::realpath(file.getParentDirectory().getFullPathName().toRawUTF8(), nullptr);
    const auto path = juce::String::fromUTF8(folder != nullptr ? folder : "") + "/" + file.getFileName();
    std::free(folder);
    return path;
}

void makeLink(const juce::File& link, const juce::String& text)
{
    ASSERT_TRUE(link.getParentDirectory().createDirectory());
    ASSERT_EQ(::symlink(text.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
}

// The names in a folder, in order, on one line.
juce::String namesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
        names.add(entry.getFileName());
    names.sort(false);
    return names.joinIntoString(", ");
}

// Gives a folder and what it holds to the user a child without root runs as (when the test runs
// as root; otherwise they are the user's already), then takes away everyone's right to write in it.
void makeReadOnlyForTheOtherUser(const juce::File& folder)
{
    const auto giveAway = [](const juce::File& file) {
        return ::geteuid() != 0
               || ::lchown(file.getFullPathName().toRawUTF8(), test::userWithoutRights, test::userWithoutRights) == 0;
    };
    for (const auto& entry : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
        ASSERT_TRUE(giveAway(entry));
    ASSERT_TRUE(giveAway(folder));
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0555), 0);
}

// Waits until something has opened one file to read it and closed it again.
class ReadWatch
{
public:
    explicit ReadWatch(const juce::File& file) : fd(::inotify_init1(IN_CLOEXEC))
    {
        EXPECT_GE(::inotify_add_watch(fd, file.getFullPathName().toRawUTF8(), IN_CLOSE_NOWRITE), 0);
    }
    ~ReadWatch() { ::close(fd); }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    // False when nothing read it within the time (the test then fails rather than hangs).
    bool waitForRead()
    {
        pollfd watch { fd, POLLIN, 0 };
        return ::poll(&watch, 1, 20000) == 1;
    }

private:
    int fd;
};

juce::String manyKeys(int count)
{
    std::string keys;
    for (int i = 0; i < count; ++i)
        keys += "  <VALUE name=\"key" + std::to_string(i) + "\" val=\"\"/>\n";
    return header + "<PROPERTIES>\n" + juce::String(keys) + "</PROPERTIES>\n";
}

class SessionSettings : public SessionTest
{
protected:
    juce::File setAside() const { return settingsFile.getSiblingFile(settingsFile.getFileName() + ".unreadable"); }

    // Changes one setting and ends the Session; the next Session must find that change in a
    // settings file of its own.
    void expectAFreshFileTakesChanges()
    {
        session->setSplitAtSilence(true);
        session.reset();
        startSession();
        EXPECT_TRUE(session->getSplitAtSilence());
        EXPECT_EQ(session->getStatus(), "Choose a source in RECORD FROM, then press REC.");
    }
};

TEST_F(SessionSettings, AFileThatCannotBeReadSafelyIsSetAsideAndTheDefaultsUsed)
{
    struct Case
    {
        const char* what;
        juce::String text;
    };
    const Case cases[] = {
        // Each level is one more frame of JUCE's recursive parser: this overflowed the stack.
        { "a million nested elements", header + "<PROPERTIES>" + repeated("<a>", 1000000) },
        // The parser would read the named file for the entity, and /dev/zero never ends.
        { "a document type naming /dev/zero",
          header + "<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\">\n<PROPERTIES>\n  <VALUE name=\"view\" val=\"&e;\"/>\n</PROPERTIES>\n" },
        // The parser copies a value once for every entity in it: hours for these 4 MB.
        { "a value of a million entities",
          header + "<PROPERTIES>\n  <VALUE name=\"view\" val=\"" + repeated("&lt;", 1000000) + "\"/>\n</PROPERTIES>\n" },
        // Every key is looked for among all the keys before it.
        { "a hundred thousand keys", manyKeys(100000) },
        { "cut off", header + "<PROPERTIES>\n  <VALUE name=\"view\" val=\"advan" },
        { "not settings at all", "view=advanced\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeText(settingsFile, c.text);

        startSession();
        EXPECT_EQ(session->getView(), Session::View::simple);
        EXPECT_FALSE(session->getSplitAtSilence());
        EXPECT_EQ(session->getStatus(), "The settings file could not be read, so Wendloft starts with its defaults. "
                                        "The file is kept as " + setAside().getFullPathName() + ".");
        EXPECT_TRUE(session->isStatusError());
        EXPECT_FALSE(settingsFile.exists());
        EXPECT_EQ(setAside().loadFileAsString(), c.text) << "kept as it was";
        if (&c == &cases[0])
            expectAFreshFileTakesChanges();
        session.reset();
        settingsFile.getParentDirectory().deleteRecursively();
    }
}

TEST_F(SessionSettings, AnEmptyFileHoldsNothingToKeepAndGivesTheDefaultsQuietly)
{
    writeText(settingsFile, " \n");
    startSession();
    EXPECT_EQ(session->getStatus(), "Choose a source in RECORD FROM, then press REC.");
    EXPECT_FALSE(setAside().exists());
    expectAFreshFileTakesChanges();
}

TEST_F(SessionSettings, AFileSetAsideBeforeIsNotReplaced)
{
    writeText(setAside(), "the first one");
    writeText(settingsFile, "the second one");
    startSession();
    const auto second = settingsFile.getSiblingFile(settingsFile.getFileName() + ".unreadable-2");
    EXPECT_TRUE(session->getStatus().endsWith(second.getFullPathName() + "."));
    EXPECT_EQ(setAside().loadFileAsString(), "the first one");
    EXPECT_EQ(second.loadFileAsString(), "the second one");
}

TEST_F(SessionSettings, APipeInTheFilesPlaceIsNeitherReadNorReplaced)
{
    // Opening a pipe to read it waits for a writer that never comes.
    ASSERT_TRUE(settingsFile.getParentDirectory().createDirectory());
    ASSERT_EQ(::mkfifo(settingsFile.getFullPathName().toRawUTF8(), 0600), 0);

    startSession();
    EXPECT_EQ(session->getStatus(), "The settings file " + settingsFile.getFullPathName()
                                        + " is not a regular file, so Wendloft starts with its defaults and keeps no "
                                          "settings.");
    EXPECT_TRUE(session->isStatusError());
    session->setSplitAtSilence(true);
    EXPECT_FALSE(session->getSettings().save());
    session.reset();

    struct stat info = {};
    ASSERT_EQ(::stat(settingsFile.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "still the pipe";
}

TEST_F(SessionSettings, AValueThatLooksLikeDeepXmlIsNeverParsed)
{
    // Older versions parsed every value as XML when they wrote the file: this one overflowed
    // the stack at the first write. (The parser takes a '<' inside a quoted value as it is.)
    const auto deep = repeated("<a>", 300000);
    writeText(settingsFile, header + "<PROPERTIES>\n  <VALUE name=\"note\" val=\"" + deep + "\"/>\n</PROPERTIES>\n");
    startSession();
    EXPECT_TRUE(session->getSettings().getValue("note") == deep);
    session->setSplitAtSilence(true);
    ASSERT_TRUE(session->getSettings().save());
    session.reset();

    const auto written = settingsFile.loadFileAsString();
    EXPECT_TRUE(written.contains("<VALUE name=\"splitAtSilence\" val=\"1\"/>"));
    EXPECT_TRUE(written.contains("<VALUE name=\"note\" val=\"" + repeated("&lt;a>", 1000)));
}

TEST_F(SessionSettings, EveryKindOfValueReadsBackAsWrittenAndLongListsStayQuickToRead)
{
    // Both quotes, markup, line breaks, a control character, text beyond ASCII; and a preset
    // list as long as anyone keeps (its double quotes cost the parser a copy each when escaped).
    juce::String presets = "[";
    for (int i = 0; i < 500; ++i)
        presets << (i > 0 ? "," : "") << "{\"name\":\"Preset " << i << "\",\"speed\":0.85,\"pitch\":-2.5,"
                << "\"pitchKeepTempo\":false,\"mix\":0.3,\"size\":0.8,\"decay\":3.8,\"preDelay\":35.0,"
                << "\"damping\":0.45,\"width\":0.6}";
    presets << "]";
    const std::pair<const char*, juce::String> values[] = {
        { "quotes", "say \"hi\" and 'bye'" },
        { "markup", "<VALUE name=\"x\"/> & &amp; > ]]>" },
        { "lines", "one\ntwo\r\nthree\tfour" },
        { "control", juce::String::charToString(1) + "x" + juce::String::charToString(31) },
        { "beyond ASCII", juce::String(juce::CharPointer_UTF8("Caf\xc3\xa9 \xe9\x9f\xb3\xe6\xa5\xbd \xf0\x9f\x8e\xb5")) },
        { "fxPresets", presets },
    };
    startSession();
    for (const auto& [key, value] : values)
        session->getSettings().setValue(key, value);
    session.reset();

    EXPECT_TRUE(isSafeXmlFromOutside(settingsFile.loadFileAsString(), 2)) << "the file needs no allowance";
    startSession();
    EXPECT_EQ(session->getStatus(), "Choose a source in RECORD FROM, then press REC.");
    for (const auto& [key, value] : values)
        EXPECT_TRUE(session->getSettings().getValue(key) == value) << key;
}

TEST_F(SessionSettings, TwoSessionsOnOneFileKeepEachOthersChanges)
{
    auto first = makeSession(rig, settingsFile);
    auto second = makeSession(rig, settingsFile);

    // An effect preset stored in one window, CLEAN UP's hum choice changed in the other.
    first->setSplitAtSilence(true);
    first->getSettings().setValue("fxPresets", R"([{"name":"Hall"}])");
    ASSERT_TRUE(first->getSettings().saveIfNeeded());
    second->getSettings().setValue("cleanHum", 2);
    ASSERT_TRUE(second->getSettings().saveIfNeeded());
    EXPECT_TRUE(second->getSettings().getBoolValue("splitAtSilence")) << "taken in when the second one wrote";

    // Both go, each writing what it changed last.
    first->setRestoreFullLevel(false);
    second->setNameSongs(false);
    first.reset();
    second.reset();

    startSession();
    EXPECT_TRUE(session->getSplitAtSilence());
    EXPECT_FALSE(session->getRestoreFullLevel());
    EXPECT_FALSE(session->getNameSongs());
    EXPECT_EQ(session->getSettings().getIntValue("cleanHum"), 2);
    EXPECT_EQ(session->getSettings().getValue("fxPresets"), R"([{"name":"Hall"}])");
}

TEST_F(SessionSettings, TheLastChangeOfOneKeyHoldsAndARemovedKeyStaysRemoved)
{
    auto first = makeSession(rig, settingsFile);
    first->getSettings().setValue("cleanHiss", 1);
    first->getSettings().setValue("batchFolder", "/music/converted");
    ASSERT_TRUE(first->getSettings().save());

    auto second = makeSession(rig, settingsFile);
    second->getSettings().setValue("cleanHiss", 3);
    second->getSettings().removeValue("batchFolder");
    ASSERT_TRUE(second->getSettings().save());
    // The first window changed neither key since it wrote: its next write keeps the second's.
    first->getSettings().setValue("cleanClicks", 2);
    ASSERT_TRUE(first->getSettings().save());
    EXPECT_EQ(first->getSettings().getIntValue("cleanHiss"), 3);
    EXPECT_FALSE(first->getSettings().containsKey("batchFolder"));
    first.reset();
    second.reset();

    startSession();
    EXPECT_EQ(session->getSettings().getIntValue("cleanHiss"), 3);
    EXPECT_EQ(session->getSettings().getIntValue("cleanClicks"), 2);
    EXPECT_FALSE(session->getSettings().containsKey("batchFolder"));
}

TEST_F(SessionSettings, ASaveThroughLinksChangesTheFileTheyLeadToAndLeavesTheLinks)
{
    // Settings kept in a folder of dotfiles: the settings file links (relatively) to a link
    // there, which names the real file relative to its own folder.
    const auto dotfiles = settingsFile.getSiblingFile("dotfiles");
    const auto real = dotfiles.getChildFile("wendloft.settings");
    writeText(real, header + "<PROPERTIES>\n  <VALUE name=\"view\" val=\"advanced\"/>\n</PROPERTIES>\n");
    makeLink(dotfiles.getChildFile("current"), "wendloft.settings");
    makeLink(settingsFile, "dotfiles/current");

    startSession();
    EXPECT_EQ(session->getView(), Session::View::advanced);
    session->setSplitAtSilence(true);
    ASSERT_TRUE(session->getSettings().save());

    EXPECT_EQ(linkText(settingsFile), "dotfiles/current");
    EXPECT_EQ(linkText(dotfiles.getChildFile("current")), "wendloft.settings");
    EXPECT_TRUE(real.loadFileAsString().contains("<VALUE name=\"splitAtSilence\" val=\"1\"/>"));
    // One lock for every way to the file: beside the file, not beside a link.
    EXPECT_TRUE(dotfiles.getChildFile("wendloft.settings.lock").existsAsFile());
    EXPECT_FALSE(settingsFile.getSiblingFile("test.settings.lock").exists());

    // A window on the real file itself and the one through the links keep each other's changes.
    auto direct = makeSession(rig, real);
    direct->getSettings().setValue("cleanHum", 2);
    ASSERT_TRUE(direct->getSettings().save());
    session->setNameSongs(false);
    ASSERT_TRUE(session->getSettings().save());
    EXPECT_EQ(session->getSettings().getIntValue("cleanHum"), 2);
    direct.reset();
    session.reset();

    EXPECT_EQ(linkText(settingsFile), "dotfiles/current");
    auto reread = makeSession(rig, real);
    EXPECT_EQ(reread->getView(), Session::View::advanced);
    EXPECT_TRUE(reread->getSplitAtSilence());
    EXPECT_FALSE(reread->getNameSongs());
    EXPECT_EQ(reread->getSettings().getIntValue("cleanHum"), 2);
}

TEST_F(SessionSettings, ALinkToAFileNotMadeYetGetsThatFileAtTheFirstSave)
{
    // Linked into place before the file exists: the first save makes the file (and its folder)
    // where the link leads, as it makes the settings folder for a file that is not a link.
    for (const juce::String target : { "dotfiles/wendloft.settings", "dotfiles/later/wendloft.settings" })
    {
        SCOPED_TRACE(target);
        makeLink(settingsFile, target);
        startSession();
        EXPECT_EQ(session->getStatus(), "Choose a source in RECORD FROM, then press REC.");
        session->setSplitAtSilence(true);
        session.reset();

        EXPECT_EQ(linkText(settingsFile), target);
        const auto real = settingsFile.getSiblingFile(target);
        EXPECT_TRUE(real.loadFileAsString().contains("<VALUE name=\"splitAtSilence\" val=\"1\"/>"));
        startSession();
        EXPECT_TRUE(session->getSplitAtSilence());
        session.reset();
        settingsFile.getParentDirectory().deleteRecursively();
    }
}

TEST_F(SessionSettings, ALinkInsideALinkedFolderLeadsIntoAFolderNotMadeYetOnTheFirstRun)
{
    // A freshly linked set-up: the settings folder is a link into a store, and in the store the
    // settings file is a link to a folder of the store that is not made yet. Its ".." counts
    // from the store's folder, not from the settings folder as spelled.
    const auto root = settingsFile.getParentDirectory();
    ASSERT_TRUE(root.getChildFile("store/deep").createDirectory());
    makeLink(root.getChildFile("cfg/app"), "../store/deep");
    makeLink(root.getChildFile("store/deep/s.settings"), "../shared/s.settings");
    const auto linked = root.getChildFile("cfg/app/s.settings");

    auto firstRun = makeSession(rig, linked);
    EXPECT_EQ(firstRun->getStatus(), "Choose a source in RECORD FROM, then press REC.");
    firstRun->setSplitAtSilence(true);
    firstRun.reset();

    const auto written = root.getChildFile("store/shared/s.settings").loadFileAsString();
    EXPECT_TRUE(written.contains("<VALUE name=\"splitAtSilence\" val=\"1\"/>"));
    EXPECT_FALSE(root.getChildFile("cfg/shared").exists());
    EXPECT_EQ(linkText(root.getChildFile("cfg/app")), "../store/deep");
    EXPECT_EQ(linkText(root.getChildFile("store/deep/s.settings")), "../shared/s.settings");

    auto secondRun = makeSession(rig, linked);
    EXPECT_EQ(secondRun->getStatus(), "Choose a source in RECORD FROM, then press REC.");
    EXPECT_TRUE(secondRun->getSplitAtSilence());
}

TEST_F(SessionSettings, LinksThatGoRoundInACircleGiveTheDefaultsAndAreLeftAlone)
{
    makeLink(settingsFile, "other.settings");
    makeLink(settingsFile.getSiblingFile("other.settings"), "test.settings");

    startSession();
    EXPECT_EQ(session->getStatus(), "The settings file " + settingsFile.getFullPathName()
                                        + " is a link that leads round in a circle of links, so Wendloft starts with "
                                          "its defaults and keeps no settings.");
    EXPECT_TRUE(session->isStatusError());
    session->setSplitAtSilence(true);
    EXPECT_FALSE(session->getSettings().save());
    session.reset();

    EXPECT_EQ(linkText(settingsFile), "other.settings");
    EXPECT_EQ(linkText(settingsFile.getSiblingFile("other.settings")), "test.settings");
}

TEST_F(SessionSettings, ALinkThroughAFileGivesTheDefaultsAndSaysWhy)
{
    // No folder can be made where a file stands: nothing is read, and nothing is written there.
    writeText(settingsFile.getSiblingFile("plain"), "not a folder");
    makeLink(settingsFile, "plain/wendloft.settings");

    startSession();
    EXPECT_EQ(session->getStatus(), "The settings file " + settingsFile.getFullPathName()
                                        + " cannot be reached (Not a directory), so Wendloft starts with its defaults "
                                          "and keeps no settings.");
    EXPECT_TRUE(session->isStatusError());
    session->setSplitAtSilence(true);
    EXPECT_FALSE(session->getSettings().save());
    session.reset();

    EXPECT_EQ(settingsFile.getSiblingFile("plain").loadFileAsString(), "not a folder");
    EXPECT_EQ(linkText(settingsFile), "plain/wendloft.settings");
}

TEST_F(SessionSettings, ASessionThatFindsTheFileDamagedWhileAnotherSavesWaitsAndReadsWhatThatOneWrote)
{
    auto saving = makeSession(rig, settingsFile);
    saving->setSplitAtSilence(true);
    ASSERT_TRUE(saving->getSettings().save());
    saving->setNameSongs(false);

    // While the first Session holds the write lock, another program leaves a cut-off file in
    // its place, and a second Session starts and reads that file.
    std::promise<void> damaged;
    std::thread save([&] {
        saving->getSettings().saveWith([&](juce::PropertySet&) {
            writeText(settingsFile, header + "<PROPERTIES>\n  <VALUE name=\"view\" val=\"adv");
            ReadWatch watch(settingsFile);
            damaged.set_value();
            EXPECT_TRUE(watch.waitForRead());
        });
    });
    damaged.get_future().wait();
    startSession();
    save.join();

    // The second waited for the lock and read the file the first wrote; nothing was set aside.
    EXPECT_EQ(session->getStatus(), "Choose a source in RECORD FROM, then press REC.");
    EXPECT_TRUE(session->getSplitAtSilence());
    EXPECT_FALSE(session->getNameSongs());
    EXPECT_FALSE(setAside().exists());
    session.reset();
    saving.reset();

    startSession();
    EXPECT_TRUE(session->getSplitAtSilence());
    EXPECT_FALSE(session->getNameSongs());
}

TEST_F(SessionSettings, AFileAnotherSessionSetAsideTakesNoneOfThisOnesSettings)
{
    auto first = makeSession(rig, settingsFile);
    first->setSplitAtSilence(true);
    first->getSettings().setValue("cleanHum", 2);
    ASSERT_TRUE(first->getSettings().save());

    // Damaged by another program; a second Session finds it so and sets it aside.
    writeText(settingsFile, "view=advanced\n");
    startSession();
    EXPECT_TRUE(session->getStatus().endsWith(setAside().getFullPathName() + "."));
    EXPECT_FALSE(settingsFile.exists());

    // The first one's next save keeps every setting it holds, not only the one it changed.
    first->setNameSongs(false);
    ASSERT_TRUE(first->getSettings().save());
    first.reset();
    session.reset();

    startSession();
    EXPECT_TRUE(session->getSplitAtSilence());
    EXPECT_FALSE(session->getNameSongs());
    EXPECT_EQ(session->getSettings().getIntValue("cleanHum"), 2);
}

// A settings file linked into a folder its user may not write to. Each case runs as a user who
// is not root, in a child process (root may write anywhere), and that user owns the folder, so
// making it writable again is the user's own doing.
TEST_F(SessionSettings, ALinkIntoAFolderThatCannotBeWrittenIsToldOfOnceAndTheSettingsStayInUse)
{
    test::ScratchFolder scratch;
    ASSERT_EQ(::chmod(scratch.folder.getFullPathName().toRawUTF8(), 0755), 0) << "reachable for the other user";
    const auto stored = header + "<PROPERTIES>\n  <VALUE name=\"view\" val=\"advanced\"/>\n"
                        + "  <VALUE name=\"cleanHum\" val=\"2\"/>\n</PROPERTIES>\n";
    for (const bool lockLeft : { false, true })
    {
        SCOPED_TRACE(lockLeft ? "with the lock file an earlier save left" : "without a lock file");
        const juce::String store = lockLeft ? "store-locked" : "store";
        const auto folder = scratch.file(store);
        const auto real = folder.getChildFile("test.settings");
        writeText(real, stored);
        if (lockLeft)
        {
            ASSERT_TRUE(folder.getChildFile("test.settings.lock").create());
        }
        const auto filesThere = namesIn(folder);
        const auto link = scratch.file(store + "-config").getChildFile("test.settings");
        makeLink(link, "../" + store + "/test.settings");
        makeReadOnlyForTheOtherUser(folder);

        const auto seen = test::runInChildWithoutRoot([&] {
            juce::StringArray lines;
            auto running = makeSession(rig, link);
            lines.add(running->getStatus());
            running->setSplitAtSilence(true);
            lines.add(running->getSettings().save() ? "saved" : "not saved");
            lines.add(running->getStatus() + (running->isStatusError() ? " (as an error)" : ""));
            const bool inUse = running->getView() == Session::View::advanced && running->getSplitAtSilence()
                               && running->getSettings().getIntValue("cleanHum") == 2;
            lines.add(inUse ? "in use" : "lost");

            // Told once: a later change that cannot be written either leaves the status alone.
            running->setStatus("Loaded a song.", false);
            running->setNameSongs(false);
            running->getSettings().save();
            lines.add(running->getStatus());
            lines.add(real.loadFileAsString() == stored ? "the file as it was" : "the file changed");
            lines.add(namesIn(folder));

            // The user makes the folder writable again: the quit writes what was kept meanwhile.
            ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
            running.reset();
            return lines.joinIntoString("\n");
        });
        ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
        ASSERT_TRUE(seen.has_value()) << "the child quit by itself";

        const auto problem = "The settings file " + realPathOf(real)
                             + " could not be written (Permission denied), so changes to the settings are kept only "
                               "until Wendloft quits.";
        const juce::StringArray expected { "Choose a source in RECORD FROM, then press REC.",
                                           "not saved",
                                           problem + " (as an error)",
                                           "in use",
                                           "Loaded a song.",
                                           "the file as it was",
                                           filesThere };
        EXPECT_EQ(seen->toStdString(), expected.joinIntoString("\n").toStdString());

        EXPECT_EQ(linkText(link), "../" + store + "/test.settings");
        auto reread = makeSession(rig, real);
        EXPECT_EQ(reread->getView(), Session::View::advanced);
        EXPECT_TRUE(reread->getSplitAtSilence());
        EXPECT_FALSE(reread->getNameSongs());
        EXPECT_EQ(reread->getSettings().getIntValue("cleanHum"), 2);
    }
}
} // namespace
} // namespace wendloft::test
