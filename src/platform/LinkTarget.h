#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::platform
{
// Where a path leads once every symbolic link on it is followed.
struct LinkEnd
{
    // The name the path ends at, spelled from the root without links, "." or "..": the part
    // that exists as the system finds it, then the names not made yet (a link to a missing
    // file ends at the file it names, in the folder it names). Empty when `error` is set.
    juce::File file;
    // 0, ELOOP when the links go round in a circle (or through more links than the system
    // itself follows), or the errno of a link that could not be read or a folder on the way
    // that could not be looked into.
    int error = 0;
};

// Follows every link on the way to `file` (the folders above it and the file itself), as the
// system would to open or make it, and says which name that ends at: the file to read, to
// write beside and to rename over, so that the links themselves stay as they are. Each link
// counts from the real folder that holds it, whether or not what it names exists yet, and a
// ".." goes up from that real folder. A path without links ends at itself.
LinkEnd followLinks(const juce::File& file);
} // namespace wendloft::platform
