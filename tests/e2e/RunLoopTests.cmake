# The framework's Linux message loop on its own, in a small binary that needs
# neither the plug-in nor the host tool.

add_executable(test_e2e_run_loop RunLoopTest.cpp)
target_link_libraries(test_e2e_run_loop PRIVATE ambrel::juce GTest::gtest GTest::gtest_main vemo::warnings)
ambrel_juce_headers_as_system(test_e2e_run_loop)

# Seconds; the limit only guards against a loop that never returns.
gtest_discover_tests(test_e2e_run_loop PROPERTIES LABELS e2e TIMEOUT 120 DISCOVERY_TIMEOUT 60)
