// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string_view>

namespace vellora {

// True for a non-empty text of decimal digits and the capitals I, V, X and L only. The test is on characters,
// not on the form of a Roman numeral: "IVX" counts, "iv" and "C" do not.
bool IsVolumeNumber(std::string_view text);

} // namespace vellora
