# The JUCE modules compiled once into a static library that the unit tests and
# the host tool share; JUCE otherwise compiles every module into every target
# that links it. The plug-in targets keep their own copy, built with the
# plug-in's own settings.
add_library(ambrel_juce STATIC)
add_library(ambrel::juce ALIAS ambrel_juce)

target_link_libraries(ambrel_juce
    PRIVATE
        ${AMBREL_JUCE_MODULES}
        juce::juce_audio_devices
        juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS
    PUBLIC
        ambrel_juce_system
        juce::juce_recommended_config_flags)

target_compile_definitions(ambrel_juce
    PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_WEB_BROWSER=1
        # Hosting: the host tool loads the built bundles like a DAW does.
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        # The host tool runs a dispatch loop of its own.
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
    INTERFACE
        # Consumers see the modules' own usage requirements (JUCE_MODULE_AVAILABLE_*,
        # include folders) without compiling the module sources again.
        $<TARGET_PROPERTY:ambrel_juce,COMPILE_DEFINITIONS>)

target_include_directories(ambrel_juce
    INTERFACE $<TARGET_PROPERTY:ambrel_juce,INCLUDE_DIRECTORIES>)

set_target_properties(ambrel_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
