#include "platform/FileReadStream.h"

#include <cerrno>

namespace wendloft::platform
{
// The file itself: JUCE's stream, which notes a failed read and stops there.
class FileReadStream::Source final : public juce::FileInputStream
{
public:
    Source(const juce::File& fileToRead, std::shared_ptr<Failure> failure)
        : juce::FileInputStream(fileToRead), opened(juce::FileInputStream::openedOk()), sharedFailure(std::move(failure))
    {
    }

    bool wasOpened() const noexcept { return opened; }

    // No bytes after a failed read, with errno telling the reason again: a C library over the
    // stream (libvorbisfile) tells a failed read from the end of the file by errno alone, and
    // would otherwise look for the file's last page for ever.
    int read(void* buffer, int bytes) override
    {
        if (failed)
        {
            errno = failedErrno;
            return 0;
        }
        if (! opened)
            return 0;
        const int got = juce::FileInputStream::read(buffer, bytes);
        // The read reports its error through the stream's status, with no bytes.
        if (getStatus().failed())
        {
            failed = true;
            failedErrno = errno != 0 ? errno : EIO;
            sharedFailure->note(getStatus().getErrorMessage());
            errno = failedErrno;
            return 0;
        }
        return got;
    }

    bool isExhausted() override { return failed || ! opened || juce::FileInputStream::isExhausted(); }

    // JUCE's stream counts a failed read as a failure to open, and asks not to be used then.
    juce::int64 getTotalLength() override { return getFile().getSize(); }

    bool setPosition(juce::int64 position) override
    {
        return failed || ! opened || juce::FileInputStream::setPosition(position);
    }

private:
    const bool opened;
    bool failed = false;
    int failedErrno = 0;
    std::shared_ptr<Failure> sharedFailure;
};

void FileReadStream::Failure::note(const juce::String& reason)
{
    const std::lock_guard guard(lock);
    if (firstReason.isEmpty())
        firstReason = reason.isNotEmpty() ? reason : juce::String("the disk did not answer");
    noted.store(true, std::memory_order_release);
}

juce::String FileReadStream::Failure::reason() const
{
    const std::lock_guard guard(lock);
    return firstReason;
}

FileReadStream::FileReadStream(const juce::File& file, int bufferBytes, std::shared_ptr<Failure> failure)
    : FileReadStream(new Source(file, failure), bufferBytes, failure)
{
}

FileReadStream::FileReadStream(Source* fileSource, int bufferBytes, std::shared_ptr<Failure> failure)
    : juce::BufferedInputStream(fileSource, bufferBytes, true), sharedFailure(std::move(failure)),
      opened(fileSource->wasOpened())
{
}

juce::String FileReadStream::failureOf(const juce::InputStream* stream)
{
    if (const auto* fileStream = dynamic_cast<const FileReadStream*>(stream))
        return fileStream->failure();
    return {};
}

bool FileReadStream::hasFailed(const juce::InputStream* stream) noexcept
{
    const auto* fileStream = dynamic_cast<const FileReadStream*>(stream);
    return fileStream != nullptr && fileStream->sharedFailure->happened();
}

FileReadSource::FileReadSource(const juce::File& fileToRead, int buffer) : file(fileToRead), bufferBytes(buffer) {}

juce::InputStream* FileReadSource::createInputStream()
{
    auto stream = std::make_unique<FileReadStream>(file, bufferBytes, sharedFailure);
    return stream->openedOk() ? stream.release() : nullptr;
}

juce::InputStream* FileReadSource::createInputStreamFor(const juce::String& relatedItemPath)
{
    auto stream = std::make_unique<FileReadStream>(file.getSiblingFile(relatedItemPath), bufferBytes, sharedFailure);
    return stream->openedOk() ? stream.release() : nullptr;
}

juce::int64 FileReadSource::hashCode() const
{
    return file.hashCode64();
}
} // namespace wendloft::platform
