#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace wendloft
{
// The program's settings: text values by key, kept in a file that more than one Wendloft may
// have open at once (a second window on the same file). The file is read with the checks any
// file from outside gets, and every write keeps what another Wendloft wrote meanwhile.
//
// The file keeps the properties layout earlier versions wrote (a PROPERTIES element holding
// one VALUE element with `name` and `val` for each key), so their files read as before.
class SettingsFile final : public juce::PropertySet, private juce::Timer
{
public:
    // Reads `file` when it is a regular file that holds readable settings. A regular file that
    // does not is set aside (renamed beside itself, never replaced) by whoever holds the write
    // lock, and only while it is still the file that was read; anything else in its place (a
    // folder, a pipe, a device) is neither read nor written over. Either way the defaults are
    // used. Changes are written `millisecondsBeforeSaving` after the last one (only when asked
    // if that is not positive) and when the settings go.
    //
    // When `file` is a symbolic link (or a chain of them), everything is done where the links
    // lead: the file there is read, written, locked and set aside, and the links stay as they
    // are; a link to a missing file gets that file, and any folder missing on its way, at the
    // first write. Each link counts from the real folder that holds it. Links that go round in
    // a circle, or a way to the file that cannot be taken (through a file, or a folder that
    // cannot be looked into), are neither read nor written, and the read problem says so.
    explicit SettingsFile(const juce::File& file, int millisecondsBeforeSaving = 3000);
    ~SettingsFile() override;

    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    const juce::File& getFile() const { return file; }

    // The sentence for the status line when the file was there but could not be read; empty
    // when it was read or did not exist.
    const juce::String& getReadProblem() const { return readProblem; }

    bool needsToBeSaved() const;
    // Writes when something changed since the last write.
    bool saveIfNeeded();

    // Writes this Wendloft's changes into the file as it stands now. Under a lock every
    // Wendloft takes to write, the file is read again; each key changed here since the last
    // read or write takes its value from here, every other key keeps what the file holds; the
    // result replaces the file in one rename and becomes the values here. False when the file
    // could not be locked or written (the changes stay pending, and stay in use here).
    bool save();

    // As save, with `edit` run on the values just brought up to date from the file, before
    // they are written: for a change built on a stored value, such as a list another window
    // may have added to. `edit` must not save.
    bool saveWith(const std::function<void(juce::PropertySet& values)>& edit);

    // Takes in what other Wendloft windows wrote since the last read or write, keeping the
    // changes here that are not written yet.
    void takeInOtherWindowsChanges();

    // Given the sentence for the status line the first time a write fails for a reason that
    // lasts (a folder that cannot be made or written to, a full disk), and only that time: the
    // values here stay in use, and every later save tries again. Runs on the thread that
    // saved; never from the destructor.
    std::function<void(const juce::String& problem)> onWriteProblem;

    // The sentence for the status line while the latest write failed, whatever stopped it
    // (links that cannot be followed, something not a regular file in the file's place, another
    // Wendloft that kept the lock too long, as well as the reasons told of above); empty once a
    // write succeeds, and while none failed.
    const juce::String& getWriteProblem() const { return writeProblem; }

private:
    // Writes that the file's own state stopped: something not a regular file in its place, or
    // a damaged file that changed before it could be set aside.
    static constexpr int notRegular = -1;
    static constexpr int changedMeanwhile = -2;

    void propertyChanged() override;
    void timerCallback() override;

    // Under the write lock on `target`, the file the links at `file` lead to: the values here
    // become the file's, with this Wendloft's unwritten changes on top. 0 when merged, else
    // `notRegular` or `changedMeanwhile`.
    int mergeFromFile(const juce::File& target);
    // Under the write lock on `target`: the values brought up to date from the file, `edit` run
    // on them (whatever happens), and the result written. 0 when written, `notRegular`,
    // `changedMeanwhile`, or the errno of what stopped the write (ETIMEDOUT: another Wendloft
    // held the lock too long).
    int writeWith(const juce::File& target, const std::function<void(juce::PropertySet& values)>& edit);
    // What stopped a write, for the sentence (a failure writeWith gives).
    static juce::String writeFailureReason(int failure);
    void tellWriteProblem();

    const juce::File file;
    const int millisecondsBeforeSaving;
    // The values as the file held them at the last read or write: what this Wendloft changed
    // since is what differs from these.
    juce::StringPairArray onDisk { false };
    juce::String readProblem;
    juce::String writeProblem;
    bool needsWriting = false;
    bool saving = false;
    bool writeProblemTold = false;
};
} // namespace wendloft
