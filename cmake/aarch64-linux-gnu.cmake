# Cross-builds the 64-bit ARM Linux modules, tools and tests on Debian with its
# aarch64-linux-gnu toolchain and the :arm64 development packages (multiarch):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
# JUCE builds its helper juceaide for the build machine itself. Everything built
# for the target runs under qemu's user-mode emulator, which CTest and the build's
# own steps call explicitly (no binfmt registration needed).
set (CMAKE_SYSTEM_NAME Linux)
set (CMAKE_SYSTEM_PROCESSOR aarch64)

set (QUILLFEN_ARM64_TRIPLE aarch64-linux-gnu)
set (CMAKE_C_COMPILER ${QUILLFEN_ARM64_TRIPLE}-gcc)
set (CMAKE_CXX_COMPILER ${QUILLFEN_ARM64_TRIPLE}-g++)
set (CMAKE_LIBRARY_ARCHITECTURE ${QUILLFEN_ARM64_TRIPLE})

# Multiarch keeps the target's libraries in /usr/lib/aarch64-linux-gnu beside the
# build machine's, with shared headers; the cross pkg-config answers for arm64.
set (PKG_CONFIG_EXECUTABLE ${QUILLFEN_ARM64_TRIPLE}-pkg-config CACHE FILEPATH "pkg-config for arm64")

# The emulator takes the target's loader from / (Debian's libc6:arm64, which the
# :arm64 libraries come with), not from /usr/aarch64-linux-gnu: the cross toolchain's
# glibc there is another build, and its loader beside the multiarch libc.so.6 (which
# the library cache finds first) leaves threads spinning in pthread_create.
# Debian 12 calls the statically linked emulator qemu-aarch64-static (package
# qemu-user-static), Debian 13 qemu-aarch64 (package qemu-user, static there).
find_program (QUILLFEN_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if (NOT QUILLFEN_QEMU_AARCH64)
    set (QUILLFEN_QEMU_AARCH64 qemu-aarch64-static)
endif ()
set (CMAKE_CROSSCOMPILING_EMULATOR ${QUILLFEN_QEMU_AARCH64} -L /)
