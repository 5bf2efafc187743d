# Warnings for our own code only. Framework sources and headers are compiled
# without them (framework headers are included as system headers).
add_library(vemo_warnings INTERFACE)
add_library(vemo::warnings ALIAS vemo_warnings)

target_compile_options(vemo_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wcast-align -Wunused -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    $<$<BOOL:${AMBREL_WERROR}>:-Werror>)
