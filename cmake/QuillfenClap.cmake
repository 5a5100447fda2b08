# The CLAP module: free-audio's clap-juce-extensions wrap the shared code's processor.
add_subdirectory (${PROJECT_SOURCE_DIR}/third_party/clap-juce-extensions clap-juce-extensions EXCLUDE_FROM_ALL)

# Plain parameter ranges would give hosts linear sliders over the skewed ones;
# normalised values keep their feel and match what VST3 hosts automate.
clap_juce_extensions_plugin (TARGET QuillfenSidechain
    CLAP_ID "example.quillfen.sidechain"
    CLAP_FEATURES audio-effect compressor stereo
    CLAP_USE_JUCE_PARAMETER_RANGES OFF)

# The helper links the shared-code target the ordinary way, and a JUCE module is an
# interface library that carries its own .cpp files: the CLAP module would compile
# all of JUCE once more. Link the shared code's archive, which holds the JUCE build,
# with the shared code's usage requirements instead.
set_property (TARGET QuillfenSidechain_CLAP PROPERTY LINK_LIBRARIES "")
target_include_directories (QuillfenSidechain_CLAP PRIVATE
    $<TARGET_PROPERTY:QuillfenSidechain,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions (QuillfenSidechain_CLAP PRIVATE
    $<TARGET_PROPERTY:QuillfenSidechain,INTERFACE_COMPILE_DEFINITIONS>)
target_link_libraries (QuillfenSidechain_CLAP PRIVATE
    clap_juce_sources
    $<TARGET_FILE:QuillfenSidechain>
    QuillfenFonts
    clap_juce_extensions
    quillfen_core)
add_dependencies (QuillfenSidechain_CLAP QuillfenSidechain)

if (WIN32)
    # The static image libraries of QuillfenWindows.cmake, the system libraries of
    # the JUCE modules the shared code uses, and the version resource.
    target_link_libraries (QuillfenSidechain_CLAP PRIVATE
        ${QUILLFEN_PNG_LIBRARY} ${QUILLFEN_JPEG_LIBRARY} ${QUILLFEN_ZLIB_LIBRARY}
        uuid wsock32 wininet version ole32 ws2_32 oleaut32 imm32 comdlg32 shlwapi rpcrt4 winmm dxgi)
    target_sources (QuillfenSidechain_CLAP PRIVATE ${CMAKE_BINARY_DIR}/VersionInfo.rc)
else()
    target_link_libraries (QuillfenSidechain_CLAP PRIVATE
        juce::pkgconfig_juce_graphics_LINUX_DEPS
        juce::pkgconfig_juce_audio_devices_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        z rt dl pthread)
endif()

# JUCE links its plug-in modules with --no-undefined; the helper does not, and a
# module with an undefined symbol would only fail when a host loads it. A
# sanitized module takes its runtime from the executable that loads it.
if (QUILLFEN_SANITIZE)
    target_link_options (QuillfenSidechain_CLAP PRIVATE -Wl,-z,undefs)
elseif (NOT WIN32)
    target_link_options (QuillfenSidechain_CLAP PRIVATE -Wl,--no-undefined)
endif()
