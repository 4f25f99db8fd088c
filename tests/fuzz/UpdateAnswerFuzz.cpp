// The update server's answer comes from the network: any bytes must be read as a version or
// refused with a sentence, never crash (nor recurse without end on deep nesting).
#include "ui/panels/Updates.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const juce::MemoryBlock body(data, size);
    wendloft::updates::Latest latest;
    if (wendloft::updates::readAnswer(body, latest).isEmpty())
        (void) wendloft::updates::isNewer(latest.version, wendloft::updates::currentVersion);
    return 0;
}
