/*
 * Lists the mount points of a mount table once each, in table order: a line is cut at its spaces
 * first and its second field unescaped after, so an escaped space cannot split a path.
 */
#include "MountTable.h"

#include <algorithm>
#include <fstream>

namespace vellora {

namespace {

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

std::string unescape(const std::string& field)
{
    std::string bytes;
    bytes.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1]) && isOctalDigit(field[i + 2])
            && isOctalDigit(field[i + 3])) {
            // For \040 this gives 0 * 64 + 4 * 8 + 0 = 32, a space.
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
    // A table that cannot be opened yields no lines, hence an empty list, not an error.
    std::ifstream in(table, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // device, mount point, type, options, ...: the fields never hold a raw space, the kernel escapes it.
        const std::size_t first = line.find(' ');
        if (first == std::string::npos)
            continue;
        const std::size_t second = line.find(' ', first + 1);
        const std::string mountPoint
            = unescape(line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
        // Drops entries without an absolute path, such as "none".
        if (mountPoint.empty() || mountPoint.front() != '/')
            continue;
        if (std::find(mountPoints.begin(), mountPoints.end(), mountPoint) == mountPoints.end())
            mountPoints.push_back(mountPoint);
    }
    return mountPoints;
}

} // namespace vellora
