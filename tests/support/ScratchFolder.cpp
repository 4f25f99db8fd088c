#include "support/ScratchFolder.h"

#include "support/UniqueTempFolder.h"

namespace wendloft::test
{
ScratchFolder::ScratchFolder() : folder(makeUniqueTempFolder("wendloft-scratch")) {}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}
} // namespace wendloft::test
