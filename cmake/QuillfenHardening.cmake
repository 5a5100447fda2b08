# Linux builds take Debian's hardening flags from dpkg-buildflags (hardening=+all): the
# stack protector, fortified libc calls, format checks, and a read-only relocation table
# bound at load time (relro, now), as Debian's own packages are built. Its -O and -g
# stay the build type's, and its -ffile-prefix-map is left out. Sanitizer builds keep
# their own flags (fortify wraps the calls the sanitizers intercept), and the Windows
# build is not Linux. Fortify needs optimisation, so Debug builds go without it.
if (NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR QUILLFEN_SANITIZE)
    return()
endif()

find_program (QUILLFEN_DPKG_BUILDFLAGS dpkg-buildflags)
if (NOT QUILLFEN_DPKG_BUILDFLAGS)
    message (WARNING "dpkg-buildflags (dpkg-dev) not found: this build is not hardened")
    return()
endif()

function (quillfen_debian_buildflags variable out)
    execute_process (
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${QUILLFEN_DPKG_BUILDFLAGS} --get ${variable}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments (flags UNIX_COMMAND "${flags}")
    list (FILTER flags EXCLUDE REGEX "^-(O.*|g.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
    set (${out} ${flags} PARENT_SCOPE)
endfunction()

quillfen_debian_buildflags (CPPFLAGS QUILLFEN_HARDENING_CPPFLAGS)
quillfen_debian_buildflags (CXXFLAGS QUILLFEN_HARDENING_CXXFLAGS)
quillfen_debian_buildflags (LDFLAGS QUILLFEN_HARDENING_LDFLAGS)
message (STATUS "Hardening: ${QUILLFEN_HARDENING_CPPFLAGS} ${QUILLFEN_HARDENING_CXXFLAGS} ${QUILLFEN_HARDENING_LDFLAGS}")

foreach (flag IN LISTS QUILLFEN_HARDENING_CPPFLAGS)
    if (flag MATCHES "^-D_FORTIFY_SOURCE")
        add_compile_options ($<$<NOT:$<CONFIG:Debug>>:${flag}>)
    else()
        add_compile_options (${flag})
    endif()
endforeach()
add_compile_options (${QUILLFEN_HARDENING_CXXFLAGS})
add_link_options (${QUILLFEN_HARDENING_LDFLAGS})
