/*
 * Gives a file a new name without overwriting one already there. renameNoReplace first tries
 * renameat2 with RENAME_NOREPLACE. Only when the flag itself is refused does it try a hard link
 * followed by an unlink. If linking fails for another reason, it claims the target name with an
 * exclusively created empty file, which the rename then replaces. fileIdentity reads a file's
 * device and inode from stat.
 */
#include "platform/RenameNoReplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wendloft::platform
{
namespace
{
// These errors mean the kernel or file system does not support the flag, unlike EEXIST or ENOENT,
// which are real answers about the paths.
bool flagRefused(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}
} // namespace

int renameByLink(const juce::File& from, const juce::File& to)
{
    const juce::String source = from.getFullPathName();
    const juce::String target = to.getFullPathName();
    // link fails with EEXIST when the target name exists, so an existing file is never replaced.
    if (::link(source.toRawUTF8(), target.toRawUTF8()) != 0)
        return errno;
    // Both names now lead to the file; dropping the old one cannot touch anybody else's.
    if (::unlink(source.toRawUTF8()) != 0)
        return errno;
    return 0;
}

int renameOverPlaceholder(const juce::File& from, const juce::File& to)
{
    const juce::String target = to.getFullPathName();
    // O_EXCL makes creation fail with EEXIST if the name already exists, so only a file this call
    // created can be overwritten.
    const int placeholder = ::open(target.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (placeholder < 0)
        return errno;
    ::close(placeholder);
    // The name is ours now: the rename replaces only the empty file made just above.
    const juce::String source = from.getFullPathName();
    if (::rename(source.toRawUTF8(), target.toRawUTF8()) != 0)
    {
        const int error = errno;
        ::unlink(target.toRawUTF8());
        return error;
    }
    return 0;
}

int renameNoReplace(const juce::File& from, const juce::File& to)
{
    const juce::String source = from.getFullPathName();
    const juce::String target = to.getFullPathName();
    if (::renameat2(AT_FDCWD, source.toRawUTF8(), AT_FDCWD, target.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (! flagRefused(error))
        return error;
    const int linked = renameByLink(from, to);
    // EEXIST (target taken) and ENOENT (source missing) are final answers; any other link error,
    // such as a file system without hard links, falls through to the placeholder method.
    if (linked == 0 || linked == EEXIST || linked == ENOENT)
        return linked;
    return renameOverPlaceholder(from, to);
}

std::optional<FileIdentity> fileIdentity(const juce::File& file)
{
    const juce::String path = file.getFullPathName();
    struct stat info {};
    if (::stat(path.toRawUTF8(), &info) != 0)
        return std::nullopt;
    return FileIdentity { static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino) };
}
} // namespace wendloft::platform
