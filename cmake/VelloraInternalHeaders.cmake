# SPDX-License-Identifier: GPL-3.0-or-later
# The headers beside a library's sources are its own; others include only those under its include/. Where a
# library lets its tests, benches and fuzz targets use some of its own headers, it names them, and they reach
# them through <library>_internals and only there: a header it does not name is not found.
#
#   vellora_internal_headers(<library> <header>...)
#
# Each named header gets a forwarding header of the same name in the build tree that includes the real one by
# its full path, so that the real one still finds its neighbours, and nothing else beside the sources is on the
# include path.
function(vellora_internal_headers library)
    set(forwards ${CMAKE_CURRENT_BINARY_DIR}/internals)
    foreach(header IN LISTS ARGN)
        set(real ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        if(NOT EXISTS ${real})
            message(FATAL_ERROR "vellora_internal_headers(${library}): there is no ${header} beside its sources")
        endif()
        file(CONFIGURE OUTPUT ${forwards}/${header} CONTENT "#pragma once\n#include \"${real}\"\n")
    endforeach()
    # A header no longer named is no longer reachable, also in a build folder configured before.
    file(GLOB_RECURSE stale RELATIVE ${forwards} ${forwards}/*)
    foreach(header IN LISTS stale)
        if(NOT header IN_LIST ARGN)
            file(REMOVE ${forwards}/${header})
        endif()
    endforeach()

    add_library(${library}_internals INTERFACE)
    target_include_directories(${library}_internals INTERFACE ${forwards})
    target_link_libraries(${library}_internals INTERFACE ${library})
endfunction()
