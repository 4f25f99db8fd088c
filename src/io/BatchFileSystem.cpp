/*
 * Gives each file a key for spotting duplicates, using the device and inode when the platform
 * supplies them and otherwise the lower-cased full path. It also turns the error number from the
 * no-replace rename into empty text, "exists" or a readable message.
 */
#include "io/BatchFileSystem.h"

#include "platform/RenameNoReplace.h"

#include <cerrno>
#include <cstring>

namespace wendloft::batch
{
juce::String identityOf(const juce::File& file)
{
    if (const auto identity = platform::fileIdentity(file))
        return juce::String(static_cast<juce::uint64>(identity->device)) + ":"
               + juce::String(static_cast<juce::uint64>(identity->inode));
    return file.getFullPathName().toLowerCase();
}

juce::String renameWithoutReplacing(const juce::File& from, const juce::File& to)
{
    const int error = platform::renameNoReplace(from, to);
    if (error == 0)
        return {};
    if (error == EEXIST)
        return "exists";
    return "The file could not be given its name (" + juce::String(std::strerror(error)) + "): " + to.getFullPathName();
}
} // namespace wendloft::batch
