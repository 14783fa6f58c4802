// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// VELLORA_ADDRESS_SANITIZER is defined when AddressSanitizer instruments this build, by GCC or by clang.
#if defined(__SANITIZE_ADDRESS__)
#define VELLORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLORA_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(VELLORA_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif
