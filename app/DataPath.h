#pragma once

#include "app/CatalogueLocation.h"

#include <optional>
#include <string>

namespace vellora::app {

// The window's catalogue: catalogueLocation for the executable's directory. The executable is the running
// program as the kernel reports it (executableDirectory) unless one is given, as tests give one of their own.
// Throws std::system_error when the kernel does not say where the program is.
std::string windowDataPath(
    const std::optional<std::string>& executable, const LocationEnvironment& env = LocationEnvironment::system());

// The directory of an executable's full path: everything before its last "/", or "/" for a program at the root.
std::string directoryOfExecutable(const std::string& executable);

} // namespace vellora::app
