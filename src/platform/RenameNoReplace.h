#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace wendloft::platform
{
// Gives `from` the name `to` without ever replacing a file that has that name: one
// renameat2 with RENAME_NOREPLACE, and where the file system refuses that flag (NFS, CIFS,
// some FUSE file systems) a hard link and unlink, else an exclusively created placeholder
// that the rename then takes over. Returns 0, EEXIST when `to` exists, or another errno.
int renameNoReplace(const juce::File& from, const juce::File& to);

// The two fallbacks on their own, as renameNoReplace uses them when the flag is refused.
int renameByLink(const juce::File& from, const juce::File& to);
int renameOverPlaceholder(const juce::File& from, const juce::File& to);

// Device and inode of a file (symbolic links followed): what makes two paths the same file.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

std::optional<FileIdentity> fileIdentity(const juce::File& file);
} // namespace wendloft::platform
