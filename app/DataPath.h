#pragma once

#include <string>

namespace vellora::app {

// The catalogue beside the program: the executable's directory, as the kernel reports the running file, and
// "Vellora.dat". Throws std::runtime_error when the kernel does not say where the program is.
std::string catalogueBesideExecutable();

// The catalogue's path for an executable's full path: everything up to its last "/", then "Vellora.dat".
std::string catalogueBeside(const std::string& executable);

} // namespace vellora::app
