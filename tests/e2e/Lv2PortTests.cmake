# The LV2's parameters as control ports: lilv's lv2info and lv2apply (Debian's
# lilv-utils) as independent hosts, the bundle in this process as the simplest
# host, the host tool against the VST3.
target_sources(test_e2e PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Lv2PortsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/StateText.cpp)

# The page and the host's ports both ways, in the window the framework's LV2
# hosting opens (the editor tests' fixture, served a page of its own).
target_sources(test_e2e PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Lv2PortsPageTest.cpp)
target_compile_definitions(test_e2e PRIVATE AMBREL_LV2_PORTS_TEST_PAGE="${CMAKE_CURRENT_LIST_DIR}/lv2-ports-page")

# The ports taken on the audio thread without allocating or locking: a binary
# of its own, since it replaces the allocation functions and exports them (and
# pthread_mutex_lock) to the plug-in's library.
add_executable(test_e2e_lv2_realtime
    ${CMAKE_CURRENT_LIST_DIR}/Lv2RealtimeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../processor/RealtimeCounters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Formats.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Lv2Instance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Sandbox.cpp)
set_target_properties(test_e2e_lv2_realtime PROPERTIES ENABLE_EXPORTS ON)
target_include_directories(test_e2e_lv2_realtime PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../processor)
target_link_libraries(test_e2e_lv2_realtime
    PRIVATE ambrel::juce GTest::gtest GTest::gtest_main vemo::warnings ${CMAKE_DL_LIBS})
ambrel_juce_headers_as_system(test_e2e_lv2_realtime)
target_compile_definitions(test_e2e_lv2_realtime PRIVATE
    AMBREL_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Ambrel_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    AMBREL_LV2_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Ambrel_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_dependencies(test_e2e_lv2_realtime Ambrel_LV2)
gtest_discover_tests(test_e2e_lv2_realtime PROPERTIES LABELS e2e TIMEOUT 300 DISCOVERY_TIMEOUT 60)

# The plug-in's own LV2 UI in this process, hosted as Ardour hosts it (an X
# window of the test's on a private Xvfb): what it writes to the host's ports.
# A binary of its own: the plug-in's framework keeps one connection to the X
# server of the first UI in a process, so each test gets a process.
find_package(X11 REQUIRED)
add_executable(test_e2e_lv2_ui_writes
    ${CMAKE_CURRENT_LIST_DIR}/Lv2UiWritesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/ChildProcess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Display.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Formats.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Lv2Instance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Lv2Ui.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Sandbox.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/StateText.cpp)
target_include_directories(test_e2e_lv2_ui_writes PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_e2e_lv2_ui_writes
    PRIVATE ambrel::juce GTest::gtest GTest::gtest_main vemo::warnings X11::X11 ${CMAKE_DL_LIBS})
ambrel_juce_headers_as_system(test_e2e_lv2_ui_writes)
target_compile_definitions(test_e2e_lv2_ui_writes PRIVATE
    AMBREL_E2E_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures"
    AMBREL_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Ambrel_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    AMBREL_LV2_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Ambrel_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_dependencies(test_e2e_lv2_ui_writes Ambrel_LV2)
gtest_discover_tests(test_e2e_lv2_ui_writes PROPERTIES LABELS e2e TIMEOUT 300 DISCOVERY_TIMEOUT 60)
