#include "DataPath.h"

#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace vellora::app {

namespace {

// The bytes of the link, however long: readlink truncates silently when the buffer is too small.
std::string runningExecutable()
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            throw std::runtime_error("Cannot find the program's own file");
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::string catalogueBeside(const std::string& executable)
{
    // The kernel reports an absolute path, so it always holds a "/"; a dot in a directory name changes nothing.
    return executable.substr(0, executable.rfind('/') + 1) + "Vellora.dat";
}

std::string catalogueBesideExecutable()
{
    return catalogueBeside(runningExecutable());
}

} // namespace vellora::app
