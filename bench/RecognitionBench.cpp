// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchCommands.h"
#include "Measure.h"

#include "import/DirectoryImport.h"
#include "recognition/BookRecognition.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vellora::bench {

// Times the recognition of files matched by a recursive walk and totals what was read against the
// file sizes. recogniseBook reports its reading through an out parameter, and its result is
// dropped because only the cost matters here.
int runRecognitionBench(const std::string& libraryDir)
{
    const RecognitionSettings settings;
    std::uint64_t files = 0, bytesRead = 0, fileBytes = 0, readWhole = 0, maxRead = 0;
    const double seconds = secondsOf([&] {
        DirectoryWalk("*.*", [&](const std::string& path, PathType type) {
            std::size_t read = 0;
            (void)recogniseBook(path, settings, &read, type);
            struct stat info;
            // A file that stat cannot examine counts as size 0, so it still enters the averages
            // but can't count as read whole.
            const std::uint64_t size = stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
            ++files;
            bytesRead += read;
            fileBytes += size;
            maxRead = std::max<std::uint64_t>(maxRead, read);
            // Files of 4,096 bytes or less never count: 4,096 read of 4,096 adds nothing, 5,000 of
            // 5,000 adds one.
            if (size > 4096 && read >= size)
                ++readWhole;
        }).AddDirRecursive(libraryDir);
    });
    // The averages below divide by the file count, so an empty walk has to leave here.
    if (files == 0) {
        std::printf("no files under %s\n", libraryDir.c_str());
        return 1;
    }
    std::printf("recognised %llu files under %s in %.2f s (stat of each file included)\n",
        static_cast<unsigned long long>(files), libraryDir.c_str(), seconds);
    std::printf("%-58s %8.0f bytes\n", "average bytes read per recognised file",
        static_cast<double>(bytesRead) / static_cast<double>(files));
    std::printf(
        "%-58s %8.0f bytes\n", "average file size", static_cast<double>(fileBytes) / static_cast<double>(files));
    std::printf("  largest read %llu bytes; %llu files over 4 KiB read whole (no line end, or lone CRs)\n",
        static_cast<unsigned long long>(maxRead), static_cast<unsigned long long>(readWhole));
    return 0;
}

// Runs the command as a child and takes its peak from the usage wait4 fills in. The command needs
// at least one word, as argv[0] and front() are read unchecked.
int runPeakOf(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const auto& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        // Reached only if execvp failed; _exit keeps the child from flushing output buffers copied
        // from the parent.
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    // Linux gives ru_maxrss in KiB, so 204,800 prints as 200.0 MiB.
    std::printf("%-58s %8.1f MiB  (exit %d)\n", ("Peak memory of " + command.front()).c_str(),
        static_cast<double>(usage.ru_maxrss) / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace vellora::bench
