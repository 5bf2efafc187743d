# The editor's end-to-end tests: the host tool opens the plug-in's window under
# a private X server and a test page served on 127.0.0.1 exercises the bridge.
target_sources(test_e2e PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/EditorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OpeningTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PageTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WebHelperTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WebDataTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Display.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/PageServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/RunProcesses.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/ScreenWatch.cpp)
# The screen watch reads the X server's pixels through XCB.
target_link_libraries(test_e2e PRIVATE ${AMBREL_PRODUCT_LIBRARIES})
target_compile_definitions(test_e2e PRIVATE
    AMBREL_EDITOR_TEST_PAGE="${CMAKE_CURRENT_LIST_DIR}/editor-page"
    AMBREL_RUNTIME_TEST_PAGE="${CMAKE_CURRENT_LIST_DIR}/runtime-page"
    AMBREL_UI_DIR="${AMBREL_PRODUCT_INCLUDE_DIR}/ui"
    AMBREL_VERSION="${PROJECT_VERSION}")
