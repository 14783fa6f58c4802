// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/BackgroundClose.h"

#include "threads/WorkPool.h"

#include <functional>
#include <memory>
#include <utility>

#include <sys/stat.h>

namespace vellora {

namespace {

// A replaced file at least this large is closed on a thread of its own.
constexpr off_t kLargeFile = 4 * 1024 * 1024;

} // namespace

void closeInBackground(std::vector<FileDescriptor> descriptors)
{
    // A small file is freed at once: a thread would cost more than its close.
    std::vector<FileDescriptor> large;
    for (FileDescriptor& fd : descriptors) {
        struct stat info;
        if (fd.isOpen() && ::fstat(fd.get(), &info) == 0 && info.st_size >= kLargeFile)
            large.push_back(std::move(fd));
    }
    descriptors.clear();
    if (large.empty())
        return;
    std::function<void()> close
        = [closing = std::make_shared<std::vector<FileDescriptor>>(std::move(large))] { closing->clear(); };
    // No worker to be had: the descriptors close here.
    if (!WorkPool::shared().hand(close))
        close();
}

} // namespace vellora
