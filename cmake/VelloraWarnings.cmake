# SPDX-License-Identifier: GPL-3.0-or-later
# The warnings of the project's own targets. They stay on those targets, so that a project embedding Vellora, a
# library vendored under it (add_subdirectory(third_party/x)) or the libraries it links never see them.
#
#   vellora_target_warnings(<target>)
#
# Call it once for each library, executable and test suite the project defines.
#
# Warnings become errors through CMake's own switch, the target property COMPILE_WARNING_AS_ERROR (CMake 3.24):
# VELLORA_WERROR sets it on the project's targets, which the project's scripts and CI do; a user's or a
# packager's build leaves it off, so a newer compiler's new warning never stops a build that would otherwise
# work. CMAKE_COMPILE_WARNING_AS_ERROR=ON does the same for every target, vendored ones too, and
# `cmake --compile-no-warning-as-error` turns both off for one configuration whatever the cache says.

option(VELLORA_WERROR "Treat the project's warnings as errors (on in scripts/ and CI)" OFF)

function(vellora_target_warnings target)
    # The same set for both compilers today; each keeps its own list, so that a flag only one of them knows goes
    # to that one alone.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(warnings -Wall -Wextra -Wpedantic)
    elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(warnings -Wall -Wextra -Wpedantic)
    else()
        message(WARNING "vellora_target_warnings: no warning flags known for ${CMAKE_CXX_COMPILER_ID}")
        set(warnings "")
    endif()
    target_compile_options(${target} PRIVATE ${warnings})
    if(VELLORA_WERROR)
        set_property(TARGET ${target} PROPERTY COMPILE_WARNING_AS_ERROR ON)
    endif()
endfunction()
