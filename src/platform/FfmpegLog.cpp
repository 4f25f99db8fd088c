/*
 * Silences FFmpeg's log for the whole process, setting the level once however often it is called.
 */
#include "platform/FfmpegLog.h"

extern "C"
{
#include <libavutil/log.h>
}

#include <mutex>

namespace wendloft::platform
{
void quietenFfmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}
} // namespace wendloft::platform
