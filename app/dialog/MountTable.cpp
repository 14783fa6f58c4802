// SPDX-License-Identifier: GPL-3.0-or-later

#include "MountTable.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace vellora {

namespace {

// Turns the text of a mount table into a list of paths, one line at a time. readMountPoints splits
// each line at whitespace, has the second field decoded, and then drops the entry if its type or
// its decoded path belongs to the kernel. The path tests compare plain bytes, so decoding has to
// come before them.
bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

bool isKernelFileSystem(const std::string& type)
{
    static constexpr std::string_view kernelTypes[] = {"autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs",
        "debugfs", "devpts", "devtmpfs", "efivarfs", "fusectl", "hugetlbfs", "mqueue", "nsfs", "proc", "pstore",
        "rpc_pipefs", "securityfs", "selinuxfs", "sysfs", "tracefs"};
    return std::find(std::begin(kernelTypes), std::end(kernelTypes), type) != std::end(kernelTypes);
}

// The character after the prefix must be a slash or the end of the path: "/dev/shm" is under
// "/dev", "/device" is not.
bool isUnderKernelTree(const std::string& mountPoint)
{
    for (const std::string_view tree : {"/proc", "/sys", "/dev"})
        if (mountPoint.starts_with(tree) && (mountPoint.size() == tree.size() || mountPoint[tree.size()] == '/'))
            return true;
    return false;
}

std::string unescape(const std::string& field)
{
    std::string bytes;
    bytes.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound keeps all three digits inside the field; a backslash not followed by three
        // octal digits is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1]) && isOctalDigit(field[i + 2])
            && isOctalDigit(field[i + 3])) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            bytes.push_back(
                static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            bytes.push_back(field[i]);
        }
    }
    return bytes;
}

} // namespace

std::vector<std::string> readMountPoints(const std::string& table)
{
    std::vector<std::string> mountPoints;
    std::ifstream in(table, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // device, mount point, type, options, ...: a field never holds a raw space, the kernel escapes it.
        std::istringstream fields(line);
        std::string device;
        std::string field;
        std::string type;
        // Skips blank and short lines. A successful extraction holds at least one character, and
        // unescape keeps it non-empty, so front() below has something to read.
        if (!(fields >> device >> field >> type))
            continue;
        const std::string mountPoint = unescape(field);
        if (mountPoint.front() != '/' || isKernelFileSystem(type) || isUnderKernelTree(mountPoint))
            continue;
        if (std::find(mountPoints.begin(), mountPoints.end(), mountPoint) == mountPoints.end())
            mountPoints.push_back(mountPoint);
    }
    return mountPoints;
}

} // namespace vellora
