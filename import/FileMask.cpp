#include "FileMask.h"

namespace vellora {

std::string FileMask;

} // namespace vellora
