# Locates JUCE 8 and sets up everything that depends on how it was obtained.
#
# The plug-in needs the framework with our patches (scripts/patches, applied
# by scripts/patch-juce): an explicit AMBREL_JUCE_DIR, else the tree that
# scripts/bootstrap makes in the user cache. An installed JUCE package is never
# used, and a tree whose stamp does not name this clone's patches is refused.
#
# Debian's "+ds" source tarball has the bundled zlib, libpng, libjpeg, FLAC and
# Ogg removed, so every JUCE build here (including juceaide, which JUCE builds
# in a nested CMake run during configure) uses the system libraries instead.

set(AMBREL_JUCE_DIR "" CACHE PATH "JUCE 8 source tree patched by scripts/patch-juce (default: the bootstrap cache)")

set(_ambrel_juce_defs
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_CURL=0)

# juceaide is configured by JUCE itself; it only sees the environment.
set(_ambrel_juceaide_cxxflags "")
foreach(_def IN LISTS _ambrel_juce_defs)
    string(APPEND _ambrel_juceaide_cxxflags " -D${_def}")
endforeach()
set(ENV{CXXFLAGS} "$ENV{CXXFLAGS}${_ambrel_juceaide_cxxflags}")
# Debian's gcc links with --as-needed, which drops the libraries juceaide needs.
set(ENV{LDFLAGS} "$ENV{LDFLAGS} -Wl,--no-as-needed -lz -lpng -ljpeg")

if(NOT AMBREL_JUCE_DIR)
    set(_cache "$ENV{XDG_CACHE_HOME}")
    if(NOT _cache)
        set(_cache "$ENV{HOME}/.cache")
    endif()
    file(GLOB _candidates LIST_DIRECTORIES true "${_cache}/ambrel/JUCE-8.*")
    list(FILTER _candidates EXCLUDE REGEX "\\.(new|old)$")
    if(NOT _candidates)
        message(FATAL_ERROR "JUCE 8 not found in ${_cache}/ambrel: run scripts/bootstrap, "
                            "or pass -DAMBREL_JUCE_DIR=/path/to/JUCE patched by scripts/patch-juce")
    endif()
    list(SORT _candidates COMPARE NATURAL ORDER DESCENDING)
    list(GET _candidates 0 _newest)
    set(AMBREL_JUCE_DIR "${_newest}" CACHE PATH "" FORCE)
endif()
if(NOT EXISTS "${AMBREL_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE 8 not found at ${AMBREL_JUCE_DIR}: run scripts/bootstrap, "
                        "or pass -DAMBREL_JUCE_DIR=/path/to/JUCE patched by scripts/patch-juce")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/JucePatches.cmake)
ambrel_require_patched_juce("${AMBREL_JUCE_DIR}")
message(STATUS "JUCE from ${AMBREL_JUCE_DIR}, with our patches")
add_subdirectory("${AMBREL_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)

find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

# What every target that compiles JUCE modules needs: the system-library
# switches above and the libraries they stand for.
add_library(ambrel_juce_system INTERFACE)
target_compile_definitions(ambrel_juce_system INTERFACE ${_ambrel_juce_defs})
target_link_libraries(ambrel_juce_system INTERFACE ZLIB::ZLIB PNG::PNG JPEG::JPEG)

# The JUCE modules the plug-in, its tests and the host tool use.
set(AMBREL_JUCE_MODULES
    juce::juce_audio_processors
    juce::juce_audio_utils
    juce::juce_gui_extra)

# Turns a target's JUCE module include folder into a system include, so our
# warning flags apply to our code and not to the framework's headers (gcc
# drops a -I folder that is also given with -isystem).
function(ambrel_juce_headers_as_system target)
    target_include_directories(${target} SYSTEM PRIVATE "${JUCE_MODULES_DIR}")
endfunction()

include(JuceShared)
