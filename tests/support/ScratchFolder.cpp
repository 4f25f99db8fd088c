#include "support/ScratchFolder.h"

#include "support/UniqueTempFolder.h"

#include <filesystem>
#include <system_error>

namespace wendloft::test
{
ScratchFolder::ScratchFolder() : folder(makeUniqueTempFolder("wendloft-scratch")) {}

// JUCE's deleteRecursively takes a socket for a folder (its mode shares a bit with a folder's)
// and leaves it, and so the folder, behind; the tests' sockets (buses, the start-request
// socket) go with everything else here.
ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder.getFullPathName().toStdString(), ignored);
}
} // namespace wendloft::test
