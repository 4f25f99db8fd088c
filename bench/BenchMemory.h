#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace wendloft::bench
{
// One of this process's memory figures in bytes, as the kernel counts it ("VmRSS:",
// "VmHWM:", ...); -1 when the kernel does not give it.
inline int64_t statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(field.size())) * 1024;
    return -1;
}

// The resident memory of this process now (VmRSS).
inline int64_t residentBytes()
{
    return statusBytes("VmRSS:");
}

// The most resident memory this process has held since its peak was last reset (VmHWM).
inline int64_t peakResidentBytes()
{
    return statusBytes("VmHWM:");
}

constexpr double mebibytes(int64_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}
} // namespace wendloft::bench
