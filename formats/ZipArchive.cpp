// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/ZipArchive.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

struct ZipArchive::Handle
{
    zip_t* archive = nullptr;
    ~Handle()
    {
        if (archive)
            zip_discard(archive);
    }
};

struct ZipArchive::Stream::Handle
{
    zip_file_t* file = nullptr;
    ~Handle()
    {
        if (file)
            zip_fclose(file);
    }
};

ZipArchive::Stream::Stream(std::unique_ptr<Handle> handle)
    : m_handle(std::move(handle))
{
}

ZipArchive::Stream::~Stream() = default;

std::int64_t ZipArchive::Stream::read(char* out, std::size_t n)
{
    const zip_int64_t got = zip_fread(m_handle->file, out, n);
    return got < 0 ? -1 : got;
}

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle)
    : m_handle(std::move(handle))
{
}

ZipArchive::~ZipArchive() = default;

std::unique_ptr<ZipArchive> ZipArchive::open(const std::string& path, std::string& reason, int& systemError)
{
    systemError = 0;
    if (path.find('\0') != std::string::npos) {
        reason = "the path holds a zero byte";
        return nullptr;
    }
    // Opened by descriptor: libzip looks at its file again for every member it opens, and by descriptor that
    // look costs no path lookup.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        systemError = errno;
        reason = std::strerror(errno);
        return nullptr;
    }
    // libzip reads through a stream made here on the descriptor itself: zip_fdopen would read through a dup of
    // it, which loses O_CLOEXEC, so that a program started meanwhile (a book opened) would inherit the archive.
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        systemError = errno;
        reason = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    zip_error_t details;
    zip_error_init(&details);
    zip_t* archive = nullptr;
    if (zip_source_t* source = zip_source_filep_create(file, 0, -1, &details)) {
        {
            // libzip turns every member's DOS time into a time_t with mktime, which glibc runs under a lock of its
            // own on the process's time zone: archives opened on several threads at once would wait there anyway.
            // Held here, the lock is one that ThreadSanitizer sees too.
            static std::mutex listing;
            const std::lock_guard lock(listing);
            archive = zip_open_from_source(source, ZIP_RDONLY, &details);
        }
        // Once the archive is open the source, and the stream with it, is the archive's.
        if (!archive)
            zip_source_free(source);
    } else {
        std::fclose(file);
    }
    if (!archive) {
        reason = zip_error_strerror(&details);
        if (zip_error_system_type(&details) == ZIP_ET_SYS)
            systemError = zip_error_code_system(&details);
        zip_error_fini(&details);
        return nullptr;
    }
    zip_error_fini(&details);
    auto handle = std::make_unique<Handle>();
    handle->archive = archive;
    return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(handle)));
}

namespace {

bool isRegularMember(zip_t* archive, zip_uint64_t index, std::string_view name)
{
    if (name.empty() || name.back() == '/')
        return false;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
        // A Unix archiver's file type: none said (Python's zipfile gives only the permissions) or a regular file.
        // A link, a device or a directory is no book.
        const mode_t type = (attributes >> 16) & S_IFMT;
        if (type != 0 && type != S_IFREG)
            return false;
    }
    return true;
}

bool describe(zip_t* archive, zip_uint64_t index, ZipArchive::Member& member)
{
    // Raw bytes: libzip would otherwise take a name without the UTF-8 flag for CP437 and convert it.
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (!name)
        return false;
    member.index = index;
    member.name = name;
    zip_stat_t stat;
    zip_stat_init(&stat);
    member.encrypted = zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_ENCRYPTION_METHOD)
        && stat.encryption_method != ZIP_EM_NONE;
    return isRegularMember(archive, index, member.name);
}

} // namespace

std::vector<ZipArchive::Member> ZipArchive::members() const
{
    std::vector<Member> members;
    const zip_int64_t count = zip_get_num_entries(m_handle->archive, 0);
    for (zip_int64_t i = 0; i < count && members.size() < MemberLimit; ++i) {
        Member member;
        if (describe(m_handle->archive, static_cast<zip_uint64_t>(i), member))
            members.push_back(std::move(member));
    }
    return members;
}

std::size_t ZipArchive::entries() const
{
    const zip_int64_t count = zip_get_num_entries(m_handle->archive, 0);
    return count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), MemberLimit) : 0;
}

bool ZipArchive::find(std::string_view name, Member& member) const
{
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return false;
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // An ASCII name reads the same however libzip converts the names it compares (a name without the UTF-8
        // flag it takes for CP437, whose first half is ASCII): its own lookup finds it, with no table of ours.
        const std::string wanted(name);
        const zip_int64_t index = zip_name_locate(m_handle->archive, wanted.c_str(), 0);
        if (index < 0)
            return false;
        const char* raw = zip_get_name(m_handle->archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
        return raw && name == raw && describe(m_handle->archive, static_cast<zip_uint64_t>(index), member);
    }
    if (!m_named) {
        m_named = true;
        const zip_int64_t count = zip_get_num_entries(m_handle->archive, 0);
        for (zip_int64_t i = 0; i < count && m_names.size() < MemberLimit; ++i) {
            if (const char* raw = zip_get_name(m_handle->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
                m_names.emplace(raw, static_cast<std::uint64_t>(i));
        }
    }
    const auto found = m_names.find(std::string(name));
    return found != m_names.end() && describe(m_handle->archive, found->second, member);
}

std::unique_ptr<ZipArchive::Stream> ZipArchive::openMember(const Member& member) const
{
    if (member.encrypted)
        return nullptr;
    zip_file_t* file = zip_fopen_index(m_handle->archive, member.index, 0);
    if (!file)
        return nullptr;
    auto handle = std::make_unique<Stream::Handle>();
    handle->file = file;
    return std::unique_ptr<Stream>(new Stream(std::move(handle)));
}

bool ZipArchive::readPrefix(const Member& member, std::size_t limit, std::string& out) const
{
    out.clear();
    const auto stream = openMember(member);
    if (!stream)
        return false;
    constexpr std::size_t Chunk = 16 * 1024;
    while (out.size() < limit) {
        const std::size_t at = out.size();
        const std::size_t wanted = std::min(Chunk, limit - at);
        out.resize(at + wanted);
        const std::int64_t got = stream->read(out.data() + at, wanted);
        if (got < 0) {
            out.clear();
            return false;
        }
        out.resize(at + static_cast<std::size_t>(got));
        if (got == 0)
            break;
    }
    return true;
}

void settleLocalTimeZone()
{
    constexpr const char* Zone = "/etc/localtime";
    if (!std::getenv("TZ") && ::access(Zone, R_OK) == 0)
        ::setenv("TZ", ":/etc/localtime", 0);
}

bool hasZipSignature(std::string_view head)
{
    return head.starts_with(std::string_view("PK\x03\x04", 4));
}

} // namespace vellora
