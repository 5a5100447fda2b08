# What the Windows module needs beyond JUCE's own CMake support.

# Debian's JUCE leaves out its bundled zlib, libjpeg and libpng, so juce_core and
# juce_graphics include and link the real libraries: Debian's mingw zlib and the
# static copies tools/windows/build-image-libs.sh makes in QUILLFEN_MINGW_PREFIX.
# Archives by full name, so nothing pulls in a DLL import library.
find_path (QUILLFEN_JPEG_INCLUDE_DIR jpeglib.h REQUIRED)
find_path (QUILLFEN_PNG_INCLUDE_DIR png.h REQUIRED)
find_path (QUILLFEN_ZLIB_INCLUDE_DIR zlib.h REQUIRED)
find_library (QUILLFEN_JPEG_LIBRARY NAMES libjpeg.a REQUIRED)
find_library (QUILLFEN_PNG_LIBRARY NAMES libpng.a REQUIRED)
find_library (QUILLFEN_ZLIB_LIBRARY NAMES libz.a REQUIRED)

target_include_directories (QuillfenSidechain PUBLIC
    ${QUILLFEN_JPEG_INCLUDE_DIR} ${QUILLFEN_PNG_INCLUDE_DIR} ${QUILLFEN_ZLIB_INCLUDE_DIR})
target_link_libraries (QuillfenSidechain PUBLIC
    ${QUILLFEN_PNG_LIBRARY} ${QUILLFEN_JPEG_LIBRARY} ${QUILLFEN_ZLIB_LIBRARY})

# JUCE 7.0.5 adds no version resource to plug-in modules.
get_target_property (QUILLFEN_RC_COMPANY QuillfenSidechain JUCE_COMPANY_NAME)
get_target_property (QUILLFEN_RC_PRODUCT QuillfenSidechain JUCE_PRODUCT_NAME)
set (QUILLFEN_RC_VERSION "${PROJECT_VERSION}")
set (QUILLFEN_RC_VERSION_NUMBERS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
configure_file (${CMAKE_CURRENT_LIST_DIR}/VersionInfo.rc.in ${CMAKE_BINARY_DIR}/VersionInfo.rc @ONLY)
target_sources (QuillfenSidechain_VST3 PRIVATE ${CMAKE_BINARY_DIR}/VersionInfo.rc)
