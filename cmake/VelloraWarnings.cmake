# The warnings every target of the project is built with. They stay on the project's own targets, so that a
# project embedding Vellora, or the libraries it links, never sees them.
#
#   vellora_target_warnings(<target>)
#
# Call it once for each library, executable and test suite the project defines. VELLORA_WERROR turns the
# warnings into errors: the project's scripts and CI set it, a user's or a packager's build leaves it off, so a
# newer compiler's new warning never stops a build that would otherwise work.

option(VELLORA_WERROR "Treat the project's warnings as errors (on in scripts/ and CI)" OFF)

function(vellora_target_warnings target)
    # The same set for both compilers today; each keeps its own list, so that a flag only one of them knows goes
    # to that one alone.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(warnings -Wall -Wextra -Wpedantic)
        set(as_errors -Werror)
    elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(warnings -Wall -Wextra -Wpedantic)
        set(as_errors -Werror)
    else()
        message(WARNING "vellora_target_warnings: no warning flags known for ${CMAKE_CXX_COMPILER_ID}")
        set(warnings "")
        set(as_errors "")
    endif()
    if(VELLORA_WERROR)
        list(APPEND warnings ${as_errors})
    endif()
    target_compile_options(${target} PRIVATE ${warnings})
    set_property(TARGET ${target} PROPERTY VELLORA_WARNINGS ON)
endfunction()

# Fails the configuration when a library or executable under dir was defined without
# vellora_target_warnings(), so that a new target cannot quietly build with fewer checks than the rest.
function(vellora_check_target_warnings dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        # Object libraries are left out: Qt makes them for its resources (qt_add_resources) beside the target.
        if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
            get_target_property(checked ${target} VELLORA_WARNINGS)
            if(NOT checked)
                message(FATAL_ERROR "${target} (${dir}) does not call vellora_target_warnings(${target})")
            endif()
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        vellora_check_target_warnings(${subdir})
    endforeach()
endfunction()
