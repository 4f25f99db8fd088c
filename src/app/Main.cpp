#include "app/WendloftApplication.h"

START_JUCE_APPLICATION(wendloft::WendloftApplication)
