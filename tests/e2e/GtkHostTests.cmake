# A GTK 2 host (gtkhost/) embeds the VST3's editor as Ardour does, under a
# private X server with a window manager: X errors of the plug-in's own display
# connection must never reach GTK's handler, which would end the host.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/gtkhost ${CMAKE_CURRENT_BINARY_DIR}/gtkhost)
target_sources(test_e2e PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GtkHostTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GtkHostKeysTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/WindowManager.cpp)
target_compile_definitions(test_e2e PRIVATE AMBREL_GTK_HOST="$<TARGET_FILE:ambrel-gtkhost>")
add_dependencies(test_e2e ambrel-gtkhost)
