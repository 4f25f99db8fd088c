#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace wendloft::platform
{
// A file read through a buffer that tells a read the disk failed (a failing disk, a USB stick
// pulled out, a network share that drops) from the end of the file. JUCE's FileInputStream
// answers both with no bytes, and every reader takes that for the end of the file: one fills
// the rest with silence, another ends the audio short as if the file were whole, and libFLAC
// asks again for ever. Once a read has failed, this stream reads nothing more and counts as
// exhausted, so that every reader comes to an end; `failure` says why it ended.
class FileReadStream final : public juce::BufferedInputStream
{
public:
    // The first read that failed among the streams that share it (the streams an archive opens
    // on one file, say), kept after they are gone. Safe to ask from any thread.
    class Failure
    {
    public:
        void note(const juce::String& reason);
        bool happened() const noexcept { return noted.load(std::memory_order_acquire); }
        // The system's reason ("Input/output error"); empty while no read has failed.
        juce::String reason() const;

    private:
        mutable std::mutex lock;
        juce::String firstReason;
        std::atomic<bool> noted { false };
    };

    static constexpr int defaultBufferBytes = 1 << 20;

    explicit FileReadStream(const juce::File& file, int bufferBytes = defaultBufferBytes,
                            std::shared_ptr<Failure> failure = std::make_shared<Failure>());

    // Whether the file could be opened for reading.
    bool openedOk() const noexcept { return opened; }
    // The system's reason for the first read that failed; empty while none has.
    juce::String failure() const { return sharedFailure->reason(); }

    // The failure of `stream` when it is a FileReadStream; empty for any other stream.
    static juce::String failureOf(const juce::InputStream* stream);
    // Whether `stream` is a FileReadStream that the disk failed a read of.
    static bool hasFailed(const juce::InputStream* stream) noexcept;

private:
    class Source;
    FileReadStream(Source* source, int bufferBytes, std::shared_ptr<Failure> failure);

    std::shared_ptr<Failure> sharedFailure;
    bool opened = false;
};

// Opens FileReadStreams on one file that note their failures in one place: what an archive
// reader (juce::ZipFile) is given, which opens a stream of its own for every entry.
class FileReadSource final : public juce::InputSource
{
public:
    explicit FileReadSource(const juce::File& file, int bufferBytes = FileReadStream::defaultBufferBytes);

    juce::InputStream* createInputStream() override;
    juce::InputStream* createInputStreamFor(const juce::String& relatedItemPath) override;
    juce::int64 hashCode() const override;

    // The first read that failed in any stream this source opened; empty while none has.
    juce::String failure() const { return sharedFailure->reason(); }

private:
    juce::File file;
    int bufferBytes;
    std::shared_ptr<FileReadStream::Failure> sharedFailure = std::make_shared<FileReadStream::Failure>();
};
} // namespace wendloft::platform
