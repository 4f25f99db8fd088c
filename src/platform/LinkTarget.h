#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::platform
{
// Where a chain of symbolic links ends.
struct LinkEnd
{
    // The first name in the chain that is not a link; it need not exist (a link to a missing
    // file ends at the file it names). Empty when `error` is set.
    juce::File file;
    // 0, ELOOP when the links go round in a circle (or through more links than the system
    // itself follows), or the errno of a link that could not be read.
    int error = 0;
};

// Follows `file` while it is a symbolic link, as the system would to open it, and says which
// name the chain ends at: the file to read, to write beside and to rename over, so that the
// links themselves stay as they are. A relative link counts from the folder it lies in, that
// folder taken as the system finds it (through any linked folders on its way). A file that is
// not a link ends at itself.
LinkEnd followLinks(const juce::File& file);
} // namespace wendloft::platform
