#include "import/FileMask.h"

namespace vellora {

std::string FileMask;

} // namespace vellora
