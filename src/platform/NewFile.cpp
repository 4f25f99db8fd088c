/*
 * Writes a new file through a user-space buffer onto a POSIX descriptor, recording the errno of
 * the first failing call in a shared NewFileOutcome, and adds helpers to sync a finished file and
 * to move a file into place by rename. Bytes go from `write` into the buffer, then through
 * `flushBuffer` and `writeOut` to write(2); `close` flushes, fsyncs and closes the descriptor
 * once. After any recorded error, `write` refuses further data.
 */
#include "platform/NewFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace wendloft::platform
{
NewFileStream::NewFileStream(const juce::File& file, std::shared_ptr<NewFileOutcome> sharedOutcome, size_t size)
    : outcome(sharedOutcome ? std::move(sharedOutcome) : std::make_shared<NewFileOutcome>()),
      bufferSize(juce::jmax<size_t>(size, 1))
{
    // O_EXCL makes the open fail if the path exists; the 0666 mode is further narrowed by the
    // process umask.
    descriptor = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        fail(errno);
    else
        buffer.malloc(bufferSize);
}

NewFileStream::~NewFileStream()
{
    close();
}

void NewFileStream::fail(int errorNumber)
{
    // Only the first error is kept; a zero errno is stored as EIO so a recorded failure never
    // reads as success.
    if (outcome->error == 0)
        outcome->error = errorNumber != 0 ? errorNumber : EIO;
}

bool NewFileStream::writeOut(const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto done = ::write(descriptor, data, numBytes);
        // Interrupted writes are retried, and partial writes advance the pointer until every byte
        // is out.
        if (done < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is taken as EIO; retrying it could loop forever.
        if (done <= 0)
        {
            fail(done < 0 ? errno : EIO);
            return false;
        }
        data += done;
        numBytes -= static_cast<size_t>(done);
    }
    return true;
}

bool NewFileStream::flushBuffer()
{
    if (descriptor < 0)
        return false;
    // buffered is cleared before writing, so a failed flush drops its bytes instead of writing
    // them again later; the error stays in the outcome.
    const auto pending = buffered;
    buffered = 0;
    return pending == 0 || writeOut(buffer.get(), pending);
}

void NewFileStream::flush()
{
    flushBuffer();
}

juce::int64 NewFileStream::getPosition()
{
    return position;
}

bool NewFileStream::setPosition(juce::int64 newPosition)
{
    if (descriptor < 0 || newPosition < 0)
        return false;
    if (newPosition == position)
        return true;
    // Buffered bytes belong at the old position, so they must be written out before the seek.
    if (! flushBuffer())
        return false;
    if (::lseek(descriptor, static_cast<off_t>(newPosition), SEEK_SET) < 0)
    {
        fail(errno);
        return false;
    }
    position = newPosition;
    return true;
}

bool NewFileStream::write(const void* data, size_t numBytes)
{
    if (descriptor < 0 || outcome->error != 0)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    // With bufferSize 16384 and 16000 buffered, a 1000-byte write flushes the 16000 and then
    // buffers the 1000; a 20000-byte write flushes and goes straight to the descriptor.
    if (buffered + numBytes > bufferSize)
    {
        if (! flushBuffer())
            return false;
        if (numBytes >= bufferSize)
        {
            if (! writeOut(bytes, numBytes))
                return false;
            position += static_cast<juce::int64>(numBytes);
            return true;
        }
    }
    std::memcpy(buffer.get() + buffered, bytes, numBytes);
    buffered += numBytes;
    position += static_cast<juce::int64>(numBytes);
    return true;
}

bool NewFileStream::close()
{
    // A second close writes nothing and repeats the recorded result.
    if (descriptor < 0)
        return outcome->succeeded();
    // A failed fsync is recorded but close(2) still runs, so the descriptor is never leaked.
    flushBuffer();
    if (::fsync(descriptor) != 0)
        fail(errno);
    if (::close(descriptor) != 0)
        fail(errno);
    descriptor = -1;
    // closed is set even after failures; succeeded needs both closed and no error.
    outcome->closed = true;
    return outcome->succeeded();
}

int syncFile(const juce::File& file)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = ::fsync(fd) == 0 ? 0 : errno;
    // A close failure is reported only when fsync succeeded, keeping the first error.
    if (::close(fd) != 0 && result == 0)
        result = errno;
    return result;
}

int replaceFile(const juce::File& from, const juce::File& to)
{
    if (::rename(from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) != 0)
        return errno;
    // The rename has happened; a folder that cannot be synced does not undo it.
    const int folder = ::open(to.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        ::fsync(folder);
        ::close(folder);
    }
    return 0;
}
} // namespace wendloft::platform
