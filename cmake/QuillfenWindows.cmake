# What the Windows module needs beyond JUCE's own CMake support.

# The version resource Explorer's Details tab and hosts' plug-in managers read. JUCE
# links a resource of its own into the VST3 target (code page 1252, no product
# version, no file type); the module takes the project's instead, as the CLAP module,
# which JUCE does not make, does.
get_target_property (QUILLFEN_RC_COMPANY QuillfenSidechain JUCE_COMPANY_NAME)
get_target_property (QUILLFEN_RC_PRODUCT QuillfenSidechain JUCE_PRODUCT_NAME)
set (QUILLFEN_RC_VERSION "${PROJECT_VERSION}")
set (QUILLFEN_RC_VERSION_NUMBERS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
configure_file (${CMAKE_CURRENT_LIST_DIR}/VersionInfo.rc.in ${CMAKE_BINARY_DIR}/VersionInfo.rc @ONLY)

get_target_property (quillfen_vst3_links QuillfenSidechain_VST3 LINK_LIBRARIES)
list (REMOVE_ITEM quillfen_vst3_links QuillfenSidechain_rc_lib)
set_property (TARGET QuillfenSidechain_VST3 PROPERTY LINK_LIBRARIES ${quillfen_vst3_links})
set_property (TARGET QuillfenSidechain_rc_lib PROPERTY EXCLUDE_FROM_ALL TRUE)
target_sources (QuillfenSidechain_VST3 PRIVATE ${CMAKE_BINARY_DIR}/VersionInfo.rc)
