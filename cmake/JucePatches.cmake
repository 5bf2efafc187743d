# The framework tree must carry the stamp scripts/patch-juce writes for exactly
# this clone's patches (the series and each patch, by checksum, in order):
# without it the build would silently lack the plug-in's fixes to the
# framework. Editing a patch re-runs this check (and so asks for
# scripts/bootstrap) at the next build.

function(ambrel_require_patched_juce tree)
    set(_patches "${CMAKE_SOURCE_DIR}/scripts/patches")
    file(STRINGS "${_patches}/series" _lines)
    file(SHA256 "${_patches}/series" _hash)
    set(_wanted "${_hash}  series")
    set(_depends "${_patches}/series")
    foreach(_line IN LISTS _lines)
        string(REGEX REPLACE "#.*" "" _name "${_line}")
        string(STRIP "${_name}" _name)
        if(_name STREQUAL "")
            continue()
        endif()
        if(NOT EXISTS "${_patches}/${_name}")
            message(FATAL_ERROR "scripts/patches/series names ${_name}, which is missing")
        endif()
        file(SHA256 "${_patches}/${_name}" _hash)
        string(APPEND _wanted "\n${_hash}  ${_name}")
        list(APPEND _depends "${_patches}/${_name}")
    endforeach()

    set(_stamp "${tree}/.ambrel-patches")
    set(_have "")
    if(EXISTS "${_stamp}")
        file(READ "${_stamp}" _have)
        string(STRIP "${_have}" _have)
    endif()
    if(NOT _have STREQUAL _wanted)
        message(FATAL_ERROR "JUCE at ${tree} does not carry this clone's framework patches "
                            "(scripts/patches/series): run scripts/bootstrap")
    endif()
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_depends} "${_stamp}")
endfunction()
