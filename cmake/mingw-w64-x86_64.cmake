# Cross-builds the Windows x86-64 module on Debian with mingw-w64 (posix threads,
# which std::thread and JUCE's threading need).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
# JUCE builds its helper juceaide for the build machine itself.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (QUILLFEN_MINGW_TRIPLE x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${QUILLFEN_MINGW_TRIPLE}-gcc-posix)
set (CMAKE_CXX_COMPILER ${QUILLFEN_MINGW_TRIPLE}-g++-posix)
set (CMAKE_RC_COMPILER ${QUILLFEN_MINGW_TRIPLE}-windres)

# zlib, libpng and libjpeg are JUCE's own copies, compiled into the module.
set (CMAKE_FIND_ROOT_PATH /usr/${QUILLFEN_MINGW_TRIPLE})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The module and the test hosts carry their C and C++ runtimes inside, so they
# need nothing but Windows' own DLLs.
set (QUILLFEN_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set (CMAKE_EXE_LINKER_FLAGS_INIT "${QUILLFEN_MINGW_STATIC_RUNTIME}")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "${QUILLFEN_MINGW_STATIC_RUNTIME}")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "${QUILLFEN_MINGW_STATIC_RUNTIME}")
