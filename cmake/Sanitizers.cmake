# AMBREL_SANITIZE: a comma-separated list handed to -fsanitize (for example
# "address,undefined" or "thread"). Applies to every target of the build.
set(AMBREL_SANITIZE "" CACHE STRING "Sanitizers to build with (-fsanitize=...)")

if(AMBREL_SANITIZE)
    add_compile_options(-fsanitize=${AMBREL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${AMBREL_SANITIZE})
endif()
