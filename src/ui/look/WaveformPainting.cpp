#include "ui/look/WaveformView.h"

namespace wendloft::ui
{
void WaveformView::paint(juce::Graphics&)
{
}
} // namespace wendloft::ui
