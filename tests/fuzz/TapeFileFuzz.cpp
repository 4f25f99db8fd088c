// Opens arbitrary bytes as a tape file, as opening a ".wendloft" file from anywhere does.
#include "io/TapeFile.h"

#include "FuzzInputFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto file = wendloft::fuzz::inputFile(".wendloft");
    if (wendloft::fuzz::writeInput(file, data, size))
    {
        wendloft::TapeState tape;
        wendloft::TapeFile::load(file, tape, {});
    }
    file.deleteFile(); // nothing is left behind when the run ends
    return 0;
}
