// SPDX-License-Identifier: GPL-3.0-or-later

#include "Measure.h"

#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace vellora::bench {

// Reads this process's resident memory, now and at its peak, from Linux's /proc and getrusage, and
// gives it in MiB. The peak can be reset, to measure one phase alone.
double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    // statm counts in pages: 25,600 pages of 4,096 bytes make 100 MiB.
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakResidentMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so one division is enough.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The flush makes a refused write show in the stream's state before it is returned.
    clear.flush();
    return static_cast<bool>(clear);
}

double peakResidentSinceResetMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

} // namespace vellora::bench
