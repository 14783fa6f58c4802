// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vellora::test {

// Writes an archive in the ZIP64 form, whatever its size: every member stored as it is, each size and offset in
// the local and central headers given as 0xFFFFFFFF and the real ones in ZIP64 extra fields, and the directory
// found through a ZIP64 end record and its locator. libzip writes that form only for archives past 4 GiB.
inline void writeZip64(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string out;
    const auto put = [&out](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const auto crcOf = [](const std::string& bytes) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (const char c : bytes) {
            crc ^= static_cast<unsigned char>(c);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    constexpr std::uint32_t Unknown32 = 0xFFFFFFFFu;
    constexpr int Version = 45; // 4.5: ZIP64
    constexpr std::uint16_t DosTime = 0;
    constexpr std::uint16_t DosDate = (2020 - 1980) << 9 | 1 << 5 | 1;
    // What a local header and a central one share: the version needed, no flags, stored, the time, the CRC, both
    // sizes left to the extra field, the name's length.
    const auto common = [&](const std::string& name, const std::string& content) {
        put(Version, 2);
        put(0, 2);
        put(0, 2);
        put(DosTime, 2);
        put(DosDate, 2);
        put(crcOf(content), 4);
        put(Unknown32, 4);
        put(Unknown32, 4);
        put(name.size(), 2);
    };
    std::vector<std::uint64_t> offsets;
    for (const auto& [name, content] : members) {
        offsets.push_back(out.size());
        put(0x04034b50, 4);
        common(name, content);
        put(20, 2);
        out += name;
        put(0x0001, 2);
        put(16, 2);
        put(content.size(), 8); // uncompressed
        put(content.size(), 8); // compressed
        out += content;
    }
    const std::uint64_t directory = out.size();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& [name, content] = members[i];
        put(0x02014b50, 4);
        put(3 << 8 | Version, 2); // made on Unix
        common(name, content);
        put(28, 2);
        put(0, 2); // comment
        put(0, 2); // disk
        put(0, 2); // internal attributes
        put(std::uint64_t {0100644} << 16, 4);
        put(Unknown32, 4);
        out += name;
        put(0x0001, 2);
        put(24, 2);
        put(content.size(), 8);
        put(content.size(), 8);
        put(offsets[i], 8);
    }
    const std::uint64_t directorySize = out.size() - directory;
    const std::uint64_t end64 = out.size();
    put(0x06064b50, 4);
    put(44, 8);
    put(3 << 8 | Version, 2);
    put(Version, 2);
    put(0, 4);
    put(0, 4);
    put(members.size(), 8);
    put(members.size(), 8);
    put(directorySize, 8);
    put(directory, 8);
    put(0x07064b50, 4);
    put(0, 4);
    put(end64, 8);
    put(1, 4);
    put(0x06054b50, 4);
    put(0, 2);
    put(0, 2);
    put(0xFFFF, 2);
    put(0xFFFF, 2);
    put(Unknown32, 4);
    put(Unknown32, 4);
    put(0, 2);
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

} // namespace vellora::test
