#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace wendloft::platform
{
// What became of a file written through a NewFileStream: the first error (errno) of any
// create, write, seek, flush, sync or close, and whether the stream closed the file.
struct NewFileOutcome
{
    int error = 0;
    bool closed = false;

    bool succeeded() const { return closed && error == 0; }
};

// A buffered output stream onto a file that it creates itself and that must not exist yet
// (O_CREAT | O_EXCL): it never appends to or truncates anything already on disk. Every
// failing system call is remembered in the shared outcome, which outlives the stream, so a
// caller whose stream is owned and deleted by someone else (a JUCE audio writer) can still
// learn whether every byte reached the disk. Closing flushes, syncs the data to the disk
// and closes the descriptor.
class NewFileStream final : public juce::OutputStream
{
public:
    NewFileStream(const juce::File& file, std::shared_ptr<NewFileOutcome> outcome, size_t bufferSize = 16384);
    ~NewFileStream() override;

    NewFileStream(const NewFileStream&) = delete;
    NewFileStream& operator=(const NewFileStream&) = delete;

    // False when the file could not be created; the outcome then holds the reason.
    bool openedOk() const { return descriptor >= 0; }

    // Flushes, syncs and closes; true when nothing failed since the file was created.
    bool close();

    void flush() override;
    juce::int64 getPosition() override;
    bool setPosition(juce::int64 newPosition) override;
    bool write(const void* data, size_t numBytes) override;

private:
    bool writeOut(const char* data, size_t numBytes);
    bool flushBuffer();
    void fail(int errorNumber);

    int descriptor = -1;
    std::shared_ptr<NewFileOutcome> outcome;
    juce::HeapBlock<char> buffer;
    size_t bufferSize = 0;
    size_t buffered = 0;
    juce::int64 position = 0;
};

// Forces a finished file's data to the disk. Returns 0 or the errno of the failure.
int syncFile(const juce::File& file);

// Puts `from` in the place of `to` with one rename(2), so that either the old or the new
// file exists at every moment, then syncs the folder so the new name survives a crash.
// Returns 0 or the errno of the failure; on failure neither file has changed.
int replaceFile(const juce::File& from, const juce::File& to);
} // namespace wendloft::platform
