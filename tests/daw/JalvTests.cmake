# jalv's row of the real-host matrix (label "hosts", part of `make
# test-hosts`): its generic controls and the plug-in's window, under a private
# X server, with a JACK server of the test's own.
add_executable(test_hosts_jalv
    ${CMAKE_CURRENT_LIST_DIR}/JalvTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Desktop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/JackServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../e2e/support/ChildProcess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../e2e/support/Display.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../e2e/support/PageServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../e2e/support/Sandbox.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../e2e/support/Wav.cpp)

target_include_directories(test_hosts_jalv PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../e2e)
target_link_libraries(test_hosts_jalv PRIVATE ambrel::juce GTest::gtest GTest::gtest_main vemo::warnings)
ambrel_juce_headers_as_system(test_hosts_jalv)

target_compile_definitions(test_hosts_jalv PRIVATE
    AMBREL_LV2_PORTS_TEST_PAGE="${CMAKE_CURRENT_LIST_DIR}/../e2e/lv2-ports-page"
    AMBREL_UI_DIR="${AMBREL_PRODUCT_INCLUDE_DIR}/ui"
    AMBREL_LV2_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Ambrel_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")

add_dependencies(test_hosts_jalv Ambrel_LV2)

# Two jalv runs of half a minute or so; the limit only guards against a hang.
gtest_discover_tests(test_hosts_jalv PROPERTIES LABELS hosts TIMEOUT 600 DISCOVERY_TIMEOUT 60)
