# AMBREL_SANITIZE: a comma-separated list handed to -fsanitize (for example
# "address,undefined" or "thread"). Applies to every target of the build.
set(AMBREL_SANITIZE "" CACHE STRING "Sanitizers to build with (-fsanitize=...)")

if(AMBREL_SANITIZE)
    add_compile_options(-fsanitize=${AMBREL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${AMBREL_SANITIZE})
endif()

# With sanitizers and optimisation, GCC reports values inside the standard
# library's std::function and std::regex as maybe used uninitialised; the
# instrumentation hides what the optimiser would otherwise prove. Only our own
# code is built with warnings.
if(AMBREL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vemo_warnings INTERFACE -Wno-maybe-uninitialized)
endif()
