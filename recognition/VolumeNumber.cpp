// SPDX-License-Identifier: GPL-3.0-or-later

#include "VolumeNumber.h"

namespace vellora {

// Scans the text up to its first unaccepted character; a mix such as "4X" passes.
bool IsVolumeNumber(std::string_view text)
{
    // Without this check, the loop would let empty text pass.
    if (text.empty())
        return false;
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit && c != 'I' && c != 'V' && c != 'X' && c != 'L')
            return false;
    }
    return true;
}

} // namespace vellora
