# SPDX-License-Identifier: GPL-3.0-or-later
# Every target names its sources; nothing is collected by a glob. So that a source added beside the others but
# left out of its list cannot go unbuilt (and a test file untested) without anyone seeing it, the configuration
# writes down the sources of all its targets, and the test build_source_lists compares them with the tree.
#
#   vellora_write_source_list(<file>)
#
# Call it at the end of the top-level CMakeLists.txt, once every target is defined: <file> gets the full path of
# each source of each target of the project's folders, one a line.
function(vellora_write_source_list file)
    set(paths "")
    set(folders ${PROJECT_SOURCE_DIR})
    while(folders)
        list(POP_FRONT folders folder)
        get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(sources ${target} SOURCES)
            get_target_property(base ${target} SOURCE_DIR)
            foreach(source IN LISTS sources)
                if(source MATCHES "^\\$<" OR NOT source)
                    continue()
                endif()
                cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${base} NORMALIZE OUTPUT_VARIABLE path)
                list(APPEND paths ${path})
            endforeach()
        endforeach()
    endwhile()
    list(REMOVE_DUPLICATES paths)
    list(SORT paths)
    list(JOIN paths "\n" text)
    file(CONFIGURE OUTPUT ${file} CONTENT "${text}\n")
endfunction()
