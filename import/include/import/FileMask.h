#pragma once

#include <string>

namespace vellora {

// The file name pattern of the directory import under way. Empty at start; each directory import sets it
// before it lists anything, and nothing clears it afterwards.
extern std::string FileMask;

} // namespace vellora
