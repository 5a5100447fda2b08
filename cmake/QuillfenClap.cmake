# The CLAP module: free-audio's clap-juce-extensions wrap the shared code's processor.
add_subdirectory (${PROJECT_SOURCE_DIR}/third_party/clap-juce-extensions clap-juce-extensions EXCLUDE_FROM_ALL)

# Plain parameter ranges would give hosts linear sliders over the skewed ones;
# normalised values keep their feel and match what VST3 hosts automate.
clap_juce_extensions_plugin (TARGET QuillfenSidechain
    CLAP_ID "example.quillfen.sidechain"
    CLAP_FEATURES audio-effect compressor stereo
    CLAP_USE_JUCE_PARAMETER_RANGES OFF)

# The helper links its extensions library to the shared code, whose plug-in factory
# uses them; every consumer of the archive needs it too.
target_link_libraries (quillfen_juce_build INTERFACE clap_juce_extensions)
quillfen_link_juce_build (QuillfenSidechain_CLAP)

if (WIN32)
    target_sources (QuillfenSidechain_CLAP PRIVATE ${CMAKE_BINARY_DIR}/VersionInfo.rc)
endif()

# JUCE links its plug-in modules with --no-undefined; the helper does not, and a
# module with an undefined symbol would only fail when a host loads it. A
# sanitized module takes its runtime from the executable that loads it.
if (QUILLFEN_SANITIZE)
    target_link_options (QuillfenSidechain_CLAP PRIVATE -Wl,-z,undefs)
elseif (NOT WIN32)
    target_link_options (QuillfenSidechain_CLAP PRIVATE -Wl,--no-undefined)
endif()
