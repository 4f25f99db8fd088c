#pragma once

namespace wendloft::platform
{
// Turns FFmpeg's own log off, once per process, before the first FFmpeg call: its decoders
// and encoders would otherwise print warnings and statistics (an AAC encoder's "Qavg: ..."
// when it closes) on the program's standard error. Every FFmpeg user here calls it first.
void quietenFfmpegLog();
} // namespace wendloft::platform
