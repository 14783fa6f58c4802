// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vellora::bench {

// Seconds taken by work, on the monotonic clock.
inline double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Spread
{
    double min = 0, median = 0, max = 0;
};

inline Spread spreadOf(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples.front(), samples[samples.size() / 2], samples.back()};
}

inline void printSpread(const std::string& what, const Spread& s, const char* unit = "s")
{
    std::printf("%-58s median %8.4f %s  (min %.4f, max %.4f)\n", what.c_str(), s.median, unit, s.min, s.max);
}

// Resident and peak resident memory of this process, in MiB.
double residentMiB();
double peakResidentMiB();
// The peak resident size is set back to the resident size now (false where the kernel cannot), and read since.
bool resetPeakResident();
double peakResidentSinceResetMiB();

} // namespace vellora::bench
