/*
 * Resolves each of the four interface faces to the first preferred family found among the
 * installed typefaces. When none is found, it falls back to the platform's default sans-serif or
 * monospaced name, or to the label family for handwriting. The installed list and each resolved
 * family are computed once, on first use, in function-local statics, so later calls only compare
 * or return strings. The font builders pass the resolved family, a height and a style to a fresh
 * juce::Font.
 */
#include "ui/look/Fonts.h"

namespace wendloft::ui::fonts
{
namespace
{
bool isInstalled(const juce::String& family)
{
    // Read once, on the first call, and reused; families installed after that are not seen.
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    return installed.contains(family);
}

juce::String firstInstalled(std::initializer_list<const char*> families, const juce::String& lastResort)
{
    for (const auto* family : families)
        if (isInstalled(family))
            return family;
    return lastResort;
}

// "Arial Black" is a heavy face of its own; its stand-in is the bold of Liberation Sans.
bool brandNeedsBold()
{
    return brandFamily() != "Arial Black";
}

juce::Font make(const juce::String& family, float height, int style)
{
    return juce::Font(family, height, style);
}
} // namespace

juce::String brandFamily()
{
    static const juce::String family = firstInstalled({ "Arial Black", "Liberation Sans" },
                                                      juce::Font::getDefaultSansSerifFontName());
    return family;
}

juce::String labelFamily()
{
    static const juce::String family = firstInstalled({ "Arial", "Liberation Sans" },
                                                      juce::Font::getDefaultSansSerifFontName());
    return family;
}

juce::String handwritingFamily()
{
    // With neither family installed, handwriting ends up as whatever labelFamily resolved to.
    static const juce::String family = firstInstalled({ "Chalkboard", "Comic Neue" }, labelFamily());
    return family;
}

juce::String monoFamily()
{
    static const juce::String family = firstInstalled({ "DejaVu Sans Mono" },
                                                      juce::Font::getDefaultMonospacedFontName());
    return family;
}

juce::Font brand(float height)
{
    // Arial Black gets italic only; every other resolved family gets italic plus bold.
    return make(brandFamily(), height, juce::Font::italic | (brandNeedsBold() ? juce::Font::bold : 0));
}

juce::Font label(float height, bool bold)
{
    return make(labelFamily(), height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font handwriting(float height)
{
    return make(handwritingFamily(), height, juce::Font::bold);
}

juce::Font mono(float height)
{
    return make(monoFamily(), height, juce::Font::plain);
}
} // namespace wendloft::ui::fonts
