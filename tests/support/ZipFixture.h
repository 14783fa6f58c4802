// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <gtest/gtest.h>

#include <zip.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::test {

// One member of an archive that a test makes with libzip.
struct ZipEntry
{
    std::string name;
    std::string content;
    enum class Kind
    {
        Deflated,
        Stored,
        Directory,
        Encrypted, // AES-256 under the password "secret"
        Cp866Name, // the name's bytes written as they are, without the UTF-8 flag
    };
    Kind kind = Kind::Deflated;
};

// Writes an archive of entries, in their order, to path.
inline void writeZip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip_open failed for " + path);
    // libzip reads the sources when it writes the archive, at zip_close: they must live until then.
    std::vector<std::string> contents;
    contents.reserve(entries.size());
    for (const ZipEntry& entry : entries) {
        using Kind = ZipEntry::Kind;
        zip_int64_t index;
        if (entry.kind == Kind::Directory) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            contents.push_back(entry.content);
            zip_source_t* source = zip_source_buffer(archive, contents.back().data(), contents.back().size(), 0);
            const zip_flags_t flags = entry.kind == Kind::Cp866Name ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8;
            index = zip_file_add(archive, entry.name.c_str(), source, flags);
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0)
            throw std::runtime_error("cannot add " + entry.name + ": " + zip_strerror(archive));
        const auto at = static_cast<zip_uint64_t>(index);
        if (entry.kind == Kind::Stored)
            zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
        if (entry.kind == Kind::Encrypted && zip_file_set_encryption(archive, at, ZIP_EM_AES_256, "secret") != 0)
            throw std::runtime_error("this libzip cannot encrypt");
    }
    if (zip_close(archive) != 0) {
        const std::string reason = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("zip_close failed: " + reason);
    }
}

// The head of an FB2 document of the given title-info body, in UTF-8 with its declaration.
inline std::string fb2Document(std::string_view titleInfo, std::string_view body = "<body><p>Text</p></body>")
{
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">\n<description>\n"
                       "<title-info>")
        + std::string(titleInfo) + "</title-info>\n</description>\n" + std::string(body) + "\n</FictionBook>\n";
}

} // namespace vellora::test
