# What the Windows module needs beyond JUCE's own CMake support.

# The version resource Explorer's Details tab and hosts' plug-in managers read. JUCE
# gives each plug-in target a resource script that includes the file named by
# JUCE_USER_DEFINED_RC_FILE in place of its own, which has no product version and no
# file type; the CLAP module, which JUCE does not make, compiles the same file.
get_target_property (QUILLFEN_RC_COMPANY QuillfenSidechain JUCE_COMPANY_NAME)
get_target_property (QUILLFEN_RC_PRODUCT QuillfenSidechain JUCE_PRODUCT_NAME)
set (QUILLFEN_RC_VERSION "${PROJECT_VERSION}")
set (QUILLFEN_RC_VERSION_NUMBERS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
configure_file (${CMAKE_CURRENT_LIST_DIR}/VersionInfo.rc.in ${CMAKE_BINARY_DIR}/VersionInfo.rc @ONLY)
target_compile_definitions (QuillfenSidechain PRIVATE JUCE_USER_DEFINED_RC_FILE="VersionInfo.rc")
target_include_directories (QuillfenSidechain PRIVATE ${CMAKE_BINARY_DIR})
