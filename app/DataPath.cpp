#include "DataPath.h"

namespace vellora::app {

std::string directoryOfExecutable(const std::string& executable)
{
    // The kernel reports an absolute path, so it always holds a "/"; a dot in a directory name changes nothing.
    const std::size_t slash = executable.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : executable.substr(0, slash);
}

std::string windowDataPath(const std::optional<std::string>& executable, const LocationEnvironment& env)
{
    return catalogueLocation(executable ? directoryOfExecutable(*executable) : executableDirectory(), env);
}

} // namespace vellora::app
