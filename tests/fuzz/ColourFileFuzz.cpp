// Colour files come from outside: any bytes must be read as a skin or rejected, never crash.
#include "ui/look/ColourFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto text = juce::String::createStringFromData(data, static_cast<int>(size));
    wendloft::ui::Skin skin;
    if (wendloft::ui::skinFromJson(text, skin))
        (void) wendloft::ui::skinToJson(skin);
    return 0;
}
