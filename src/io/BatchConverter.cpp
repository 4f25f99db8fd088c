/*
 * Keeps the batch list and does its slow work on one background thread. The message thread queues
 * files with add, or asks for a run with convertAll. run wakes on notify, gives a pending scan
 * priority over converting, and otherwise waits. jobs, identities, pending and settings are shared
 * and are touched only under `lock`. The window polls the atomic flags and counters to know when
 * to refresh. The list cannot be edited while a scan or a run is under way, and cancel or thread
 * exit stops a conversion through its progress callback.
 */
#include "io/BatchConverter.h"

#include "io/BatchFileSystem.h"
#include "model/NoThreadText.h"
#include "platform/RegularFile.h"
#include "platform/ThreadEnding.h"

#include <algorithm>

namespace wendloft::batch
{
namespace
{
// The interval for checking `paused` and cancel while a conversion is held.
constexpr int pauseSleepMs = 50;

bool isConverterTemporary(const juce::File& file)
{
    return file.getFileName().containsIgnoreCase(".wendloft-part-");
}
} // namespace

// A converter that gets no thread here tries again when it is given work.
Converter::Converter() : juce::Thread("Wendloft Batch Convert")
{
    // When the thread cannot start here, hasThread retries on the next add.
    startThread(juce::Thread::Priority::low);
}

// Waits for the thread however long it takes, never stopping it by force; an owner that must
// not wait keeps its converter in a platform::OwnedThread, which leaves a stuck one to end.
Converter::~Converter()
{
    // Makes any running conversion's progress callback return false, so it stops at its next block
    // before the thread is joined.
    cancelRequested = true;
    platform::endThread(*this, -1);
}

bool Converter::hasThread()
{
    // startThread is called only when the thread is not already running.
    return isThreadRunning() || startThread(juce::Thread::Priority::low);
}

juce::String Converter::add(const juce::Array<juce::File>& files, bool subfolders)
{
    // Adding is ignored while a batch converts.
    if (converting || files.isEmpty())
        return {};
    if (! hasThread())
        return noThreadText("adding the files");
    {
        const juce::ScopedLock scoped(lock);
        // Counts reset only at the start of a new round of adding; files added while a scan runs
        // add to the same counts.
        if (! adding)
            lastAdded = {};
        pending.addArray(files);
        // The latest call's choice applies to every file still pending when the thread takes them.
        includeSubfolders = subfolders;
        adding = true;
    }
    ++changes;
    // Wakes the thread from wait(-1) in run.
    notify();
    return {};
}

Converter::Added Converter::getLastAdded() const
{
    const juce::ScopedLock scoped(lock);
    return lastAdded;
}

void Converter::remove(const std::vector<int>& rows)
{
    // Rows index jobs, which the thread changes while scanning or converting, so edits are refused
    // then.
    if (converting || adding)
        return;
    {
        const juce::ScopedLock scoped(lock);
        auto sorted = rows;
        // Rows are erased from the highest down, so earlier erasures do not shift the rows still
        // to come. For example, {1, 3} erases 3, then 1.
        std::sort(sorted.rbegin(), sorted.rend());
        for (int row : sorted)
            if (row >= 0 && row < static_cast<int>(jobs.size()))
            {
                identities.erase(jobs[static_cast<size_t>(row)].identity);
                jobs.erase(jobs.begin() + row);
            }
    }
    ++changes;
}

void Converter::clear()
{
    if (converting || adding)
        return;
    {
        const juce::ScopedLock scoped(lock);
        jobs.clear();
        identities.clear();
    }
    ++changes;
}

void Converter::convertAll(const Settings& newSettings)
{
    if (converting || adding)
        return;
    {
        const juce::ScopedLock scoped(lock);
        settings = newSettings;
        convertRequested = true;
        // Done and unreadable jobs are kept as they are; failed and cancelled ones are set back to
        // waiting and tried again.
        for (auto& job : jobs)
            if (job.state != JobState::unreadable && job.state != JobState::done)
            {
                job.state = JobState::waiting;
                job.progress = 0.0;
                job.message = {};
            }
        cancelRequested = false;
        converting = true;
    }
    ++changes;
    notify();
}

void Converter::cancel()
{
    // A cancel outside a run is dropped, so it cannot stop the next batch.
    if (converting)
        cancelRequested = true;
}

std::optional<std::pair<int, double>> Converter::getConvertingProgress() const
{
    const juce::ScopedLock scoped(lock);
    // Reports the first row in the converting state, or nothing.
    for (size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].state == JobState::converting)
            return std::make_pair(static_cast<int>(i), jobs[i].progress);
    return std::nullopt;
}

std::vector<Converter::Job> Converter::getJobs() const
{
    const juce::ScopedLock scoped(lock);
    return jobs;
}

int Converter::getNumJobs() const
{
    const juce::ScopedLock scoped(lock);
    return static_cast<int>(jobs.size());
}

double Converter::getOverallProgress() const
{
    const juce::ScopedLock scoped(lock);
    double total = 0.0;
    double counted = 0.0;
    for (const auto& job : jobs)
    {
        // Jobs with no usable rate add no weight.
        if (job.state == JobState::unreadable || ! (job.info.sampleRate > 0))
            continue;
        // Each job weighs its length in seconds, with at least 1. For example, 7,938,000 frames at
        // 44,100 Hz weigh 180, and a 0.2 s clip weighs 1.
        const double weight = std::max(static_cast<double>(job.info.length) / job.info.sampleRate, 1.0);
        total += weight;
        if (job.state == JobState::done || job.state == JobState::failed || job.state == JobState::cancelled)
            counted += weight;
        else if (job.state == JobState::converting)
            counted += weight * job.progress;
    }
    return total > 0 ? counted / total : 0.0;
}

Converter::Summary Converter::getSummary() const
{
    const juce::ScopedLock scoped(lock);
    Summary summary;
    for (const auto& job : jobs)
        switch (job.state)
        {
            case JobState::done: ++summary.done; break;
            case JobState::failed: ++summary.failed; break;
            case JobState::cancelled: ++summary.cancelled; break;
            case JobState::unreadable: ++summary.unreadable; break;
            case JobState::waiting:
            // The converting job is counted as waiting, as Summary says.
            case JobState::converting: ++summary.waiting; break;
        }
    return summary;
}

void Converter::run()
{
    while (! threadShouldExit())
    {
        juce::Array<juce::File> items;
        bool subfolders = false;
        bool runRequested = false;
        {
            const juce::ScopedLock scoped(lock);
            // Pending files are taken and the run request is cleared together, under the lock.
            items.swapWith(pending);
            subfolders = includeSubfolders;
            runRequested = convertRequested;
            convertRequested = false;
        }
        if (! items.isEmpty())
        {
            scan(items, subfolders);
            {
                const juce::ScopedLock scoped(lock);
                // `adding` stays set when more files arrived during the scan; the next pass takes
                // them first.
                if (pending.isEmpty())
                    adding = false;
            }
            ++changes;
        }
        else if (runRequested)
        {
            convertQueue();
            // Flags are cleared only after the whole queue is done, which lets the window edit the
            // list again.
            converting = false;
            cancelRequested = false;
            ++changes;
        }
        else
            wait(-1);
    }
}

// Files of one folder tree; folders reached again through a symbolic link (a cycle, or
// a second way to the same folder) are walked once. Only regular files are taken (after
// following links): pipes, sockets and devices are passed over without being opened.
void Converter::collectFolder(const juce::File& folder, bool subfolders, juce::Array<juce::File>& candidates,
                              int& notSound)
{
    // Folder identities seen so far; a folder is walked only the first time its identity appears.
    std::set<juce::String> walked { identityOf(folder) };
    juce::Array<juce::File> folders { folder };
    while (! folders.isEmpty() && ! threadShouldExit())
    {
        // Taking the last folder added makes the walk depth-first.
        const auto current = folders.removeAndReturn(folders.size() - 1);
        for (const auto& entry : juce::RangedDirectoryIterator(current, false, "*", juce::File::findFilesAndDirectories))
        {
            if (threadShouldExit())
                return;
            const auto file = entry.getFile();
            if (entry.isDirectory())
            {
                if (subfolders && walked.insert(identityOf(file)).second)
                    folders.add(file);
            }
            else if (isConverterTemporary(file) || ! platform::isRegularFile(file))
                continue;
            else if (looksLikeSound(file))
                candidates.add(file);
            else
                ++notSound;
        }
    }
}

void Converter::scan(const juce::Array<juce::File>& items, bool subfolders)
{
    Added counts;
    juce::Array<juce::File> candidates;
    for (const auto& item : items)
    {
        if (threadShouldExit())
            return;
        // A file given directly is taken whatever its extension; only files found in folders are
        // filtered by looksLikeSound.
        if (item.isDirectory())
            collectFolder(item, subfolders, candidates, counts.notSound);
        else if (platform::isRegularFile(item))
            candidates.add(item);
    }
    // Jobs are added in natural path order, ignoring case, so numbers in names sort by value.
    std::sort(candidates.begin(), candidates.end(), [](const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareNatural(b.getFullPathName(), false) < 0;
    });

    for (const auto& candidate : candidates)
    {
        if (threadShouldExit())
            return;
        const auto identity = identityOf(candidate);
        {
            const juce::ScopedLock scoped(lock);
            // A known file is skipped before inspect opens it.
            if (identities.count(identity) != 0)
            {
                ++counts.alreadyListed;
                continue;
            }
        }
        Job job;
        job.source = candidate;
        job.identity = identity;
        job.info = inspect(candidate);
        if (! job.info.ok)
        {
            job.state = JobState::unreadable;
            job.message = job.info.error;
        }
        {
            const juce::ScopedLock scoped(lock);
            // The set entry decides, because inspect ran outside the lock; a second sight of the
            // same file counts as already listed.
            if (identities.insert(identity).second)
            {
                counts.unreadable += job.state == JobState::unreadable ? 1 : 0;
                jobs.push_back(std::move(job));
                ++counts.added;
            }
            else
                ++counts.alreadyListed;
        }
        ++changes;
    }
    // A scan stopped by thread exit adds nothing to lastAdded.
    if (threadShouldExit())
        return;
    const juce::ScopedLock scoped(lock);
    lastAdded.added += counts.added;
    lastAdded.alreadyListed += counts.alreadyListed;
    lastAdded.unreadable += counts.unreadable;
    lastAdded.notSound += counts.notSound;
}

bool Converter::shouldStop() const
{
    return cancelRequested || threadShouldExit();
}

bool Converter::reportProgress(size_t row, double value)
{
    // While paused, the callback blocks the encoder between blocks; a cancel or thread exit
    // releases it.
    while (paused && ! shouldStop())
        juce::Thread::sleep(pauseSleepMs);
    {
        const juce::ScopedLock scoped(lock);
        if (row < jobs.size())
            jobs[row].progress = value;
    }
    ++progressTicks;
    // A false return makes convertFile stop and report a cancel.
    return ! shouldStop();
}

void Converter::convertQueue()
{
    Settings copy;
    {
        const juce::ScopedLock scoped(lock);
        // The whole batch runs with one copy of the settings.
        copy = settings;
    }
    std::set<juce::String> produced;
    // Output paths made in this batch, lowercased, so freeName avoids reusing one even when only
    // the letter case differs.
    const NameTaken taken = [&produced](const juce::File& candidate) {
        return produced.count(candidate.getFullPathName().toLowerCase()) != 0;
    };

    // The loop ends when the row passes the list's end.
    for (size_t row = 0;; ++row)
    {
        juce::File source;
        {
            const juce::ScopedLock scoped(lock);
            if (row >= jobs.size())
                return;
            auto& job = jobs[row];
            if (job.state != JobState::waiting)
                continue;
            // After a cancel, the remaining waiting jobs are marked cancelled without being
            // opened.
            if (shouldStop())
            {
                job.state = JobState::cancelled;
                job.message = "Not converted: the batch was cancelled.";
                ++changes;
                continue;
            }
            job.state = JobState::converting;
            job.progress = 0.0;
            source = job.source;
        }
        ++changes;

        // The conversion runs outside the lock, so the getters keep answering while it works.
        const auto outcome = convertFile(source, copy, taken, [this, row](double value) {
            return reportProgress(row, value);
        });

        {
            const juce::ScopedLock scoped(lock);
            // The list is checked again after the conversion, before the row is written.
            if (row >= jobs.size())
                return;
            auto& job = jobs[row];
            if (outcome.cancelled)
            {
                job.state = JobState::cancelled;
                job.message = "Cancelled: nothing was left of it.";
            }
            else if (outcome.error.isNotEmpty())
            {
                job.state = JobState::failed;
                job.message = outcome.error;
            }
            else
            {
                job.state = JobState::done;
                job.progress = 1.0;
                job.output = outcome.output;
                job.message = outcome.notes;
                // Records the final path so later jobs in this batch with the same base name get
                // another name.
                produced.insert(outcome.output.getFullPathName().toLowerCase());
            }
        }
        ++changes;
    }
}

// MP3, Ogg and AAC each offer their own set of rates.
std::vector<int> bitRatesFor(SaveFormat format)
{
    switch (format)
    {
        case SaveFormat::mp3: return { 128, 192, 256, 320 };
        case SaveFormat::ogg: return { 96, 128, 160, 192, 256, 320 };
        case SaveFormat::aac: return { 96, 128, 160, 192 };
        default: return {};
    }
}
} // namespace wendloft::batch
