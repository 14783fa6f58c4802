// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vellora {

// A ZIP archive opened for reading through libzip. Member names are the raw bytes the archive holds (UTF-8, or
// in old archives cp866 without the UTF-8 flag): they name a member again, and are never made into a path. Only
// a bounded prefix of a member is ever inflated, so a zip bomb costs its bound and no more. ZIP64 archives read
// as any other. Not shared between threads; separate archives may be read on separate threads.
class ZipArchive
{
public:
    struct Member
    {
        std::uint64_t index = 0;
        std::string name;
        bool encrypted = false;
    };

    // A member being inflated, from its first byte on.
    class Stream
    {
    public:
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        // Up to n bytes more, how many were given; 0 at the end; -1 when the member cannot be inflated
        // (damaged data, a wrong checksum, an unknown method).
        std::int64_t read(char* out, std::size_t n);

    private:
        friend class ZipArchive;
        struct Handle;
        explicit Stream(std::unique_ptr<Handle> handle);
        std::unique_ptr<Handle> m_handle;
    };

    // More members than this are not listed: the rest of the archive is passed over.
    static constexpr std::size_t MemberLimit = 1'000'000;

    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Opens the archive at path; nullptr when it cannot be opened or is not a readable ZIP archive (damaged,
    // cut short), with the reason. systemError is the errno of a failure to open the file itself, else 0.
    static std::unique_ptr<ZipArchive> open(const std::string& path, std::string& reason, int& systemError);

    // The regular members in the archive's order: directories, links and members with an empty name or one that
    // holds a zero byte are passed over. At most MemberLimit.
    std::vector<Member> members() const;
    // How many entries the archive's directory lists, members() among them, at most MemberLimit.
    std::size_t entries() const;
    // The member of this name (the raw bytes), if there is one.
    bool find(std::string_view name, Member& member) const;
    // Starts inflating a member; nullptr when it cannot be (encrypted, an unknown method, damaged).
    std::unique_ptr<Stream> openMember(const Member& member) const;
    // Inflates at most limit bytes of a member; false when it cannot be inflated.
    bool readPrefix(const Member& member, std::size_t limit, std::string& out) const;

private:
    struct Handle;
    explicit ZipArchive(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
    // Raw name to index, made at the first find(): libzip's lookup compares names it has converted.
    mutable std::unordered_map<std::string, std::uint64_t> m_names;
    mutable bool m_named = false;
};

// Called once at the start of a program, before it starts a thread. libzip turns the DOS time of every member it
// lists into a time_t with mktime, and glibc's mktime, while TZ is unset, looks at /etc/localtime again on each
// call: a stat under a lock of the whole process, which made listing an archive of many members mostly waiting,
// the more so on several threads at once. With TZ unset and /etc/localtime present, TZ is set to
// ":/etc/localtime", the same zone, read once. A TZ the user set is left alone.
void settleLocalTimeZone();

// Whether a file's head starts with a ZIP local-header signature.
bool hasZipSignature(std::string_view head);

} // namespace vellora
