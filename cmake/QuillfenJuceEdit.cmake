# Helpers for the build's edited copies of JUCE files. Each edit must find its text
# exactly once; a JUCE whose file reads otherwise is used as it is.

# Replaces `from` by `to` in the text held by text_var; clears applies_var unless
# `from` occurs exactly once. A macro, since the texts hold semicolons and cannot
# travel in a list.
macro (quillfen_juce_edit text_var applies_var from to)
    string (FIND "${${text_var}}" "${from}" quillfen_edit_first)
    string (FIND "${${text_var}}" "${from}" quillfen_edit_last REVERSE)
    if (quillfen_edit_first EQUAL -1 OR NOT quillfen_edit_first EQUAL quillfen_edit_last)
        set (${applies_var} FALSE)
    endif()
    string (REPLACE "${from}" "${to}" ${text_var} "${${text_var}}")
endmacro()

# Reads a JUCE file into text_var with its line ends made plain.
function (quillfen_juce_read path text_var)
    file (READ "${path}" text)
    string (REPLACE "\r\n" "\n" text "${text}")
    set (${text_var} "${text}" PARENT_SCOPE)
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
endfunction()

# Writes text to a file through a scratch copy, so a new configure leaves the file,
# and the objects built from it, alone when nothing changed.
function (quillfen_juce_write path text)
    string (MD5 key "${path}")
    file (WRITE "${CMAKE_BINARY_DIR}/CMakeFiles/quillfen-edit-${key}.in" "${text}")
    configure_file ("${CMAKE_BINARY_DIR}/CMakeFiles/quillfen-edit-${key}.in" "${path}" COPYONLY)
endfunction()
