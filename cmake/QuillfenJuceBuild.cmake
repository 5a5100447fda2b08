# The shared-code target links the JUCE modules publicly, and a JUCE module is an
# interface library that carries its own .cpp files: linking that target the
# ordinary way compiles JUCE once more into every consumer, each plug-in format
# included. quillfen_juce_build stands for the shared code's archive (which holds
# the one JUCE build) with its usage requirements; plug-in modules, tools, tests
# and benchmarks link it instead.
add_library (quillfen_juce_build INTERFACE)
target_include_directories (quillfen_juce_build INTERFACE
    $<TARGET_PROPERTY:QuillfenSidechain,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions (quillfen_juce_build INTERFACE
    $<TARGET_PROPERTY:QuillfenSidechain,INTERFACE_COMPILE_DEFINITIONS>)
target_link_libraries (quillfen_juce_build INTERFACE
    $<TARGET_FILE:QuillfenSidechain>
    QuillfenFonts
    quillfen_core)

if (WIN32)
    target_link_libraries (quillfen_juce_build INTERFACE
        # juce_core, juce_audio_devices and juce_gui_basics' mingwLibs
        uuid wsock32 wininet version ole32 ws2_32 oleaut32 imm32 comdlg32 shlwapi rpcrt4 winmm dxgi)
else()
    target_link_libraries (quillfen_juce_build INTERFACE
        juce::pkgconfig_juce_graphics_LINUX_DEPS
        juce::pkgconfig_juce_audio_devices_LINUX_DEPS
        PkgConfig::QUILLFEN_IMAGE_LIBS
        rt dl pthread)
endif()

# A plug-in format target made by JUCE or the CLAP helper links the shared-code
# target itself; this swaps it for the archive, keeping the wrapper's own sources.
function (quillfen_link_juce_build target)
    get_target_property (links ${target} LINK_LIBRARIES)
    list (REMOVE_ITEM links QuillfenSidechain)
    set_property (TARGET ${target} PROPERTY LINK_LIBRARIES ${links} quillfen_juce_build)
    add_dependencies (${target} QuillfenSidechain)
endfunction()
