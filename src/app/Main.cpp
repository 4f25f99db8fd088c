#include "app/WendloftApplication.h"

JUCE_CREATE_APPLICATION_DEFINE(wendloft::WendloftApplication)

// JUCE's own start, once the headless modes are kept away from any display.
extern "C" int main(int argc, char* argv[])
{
    wendloft::WendloftApplication::keepHeadlessModesAwayFromDisplays(argc, argv);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
