# The VST3 in a host written on the SDK's interfaces alone (the SDK inside the
# framework's tree): what the plug-in calls back into its host, and when. It
# loads the built bundle into its own process, so it links no plug-in code.

add_executable(test_e2e_vst3host
    HostCallbacksTest.cpp
    support/Formats.cpp
    support/Sandbox.cpp
    support/Vst3Host.cpp
    support/Vst3RunLoop.cpp
    support/Vst3Streams.cpp)

target_include_directories(test_e2e_vst3host PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(test_e2e_vst3host SYSTEM PRIVATE
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
target_link_libraries(test_e2e_vst3host PRIVATE ambrel::juce GTest::gtest GTest::gtest_main vemo::warnings ${CMAKE_DL_LIBS})
ambrel_juce_headers_as_system(test_e2e_vst3host)
# The SDK's interfaces are COM-style: released, never deleted through a base,
# so they have no virtual destructors. (Options of the sources come after the
# target's warning set.)
set_source_files_properties(HostCallbacksTest.cpp support/Vst3Host.cpp support/Vst3RunLoop.cpp
    support/Vst3Streams.cpp PROPERTIES COMPILE_OPTIONS -Wno-non-virtual-dtor)

target_compile_definitions(test_e2e_vst3host PRIVATE
    AMBREL_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Ambrel_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    AMBREL_LV2_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Ambrel_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")

add_dependencies(test_e2e_vst3host Ambrel_VST3)

# Seconds; the limit only guards against a plug-in that hangs its host.
gtest_discover_tests(test_e2e_vst3host PROPERTIES LABELS e2e TIMEOUT 300 DISCOVERY_TIMEOUT 60)
