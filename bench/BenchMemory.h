#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace wendloft::bench
{
// The resident memory of this process in bytes, as the kernel counts it (VmRSS).
inline int64_t residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

constexpr double mebibytes(int64_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}
} // namespace wendloft::bench
