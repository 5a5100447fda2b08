# The LV2 build as hosts need it, on Debian's JUCE 7.0.5.
#
# The wrapper: JUCE's LV2 client compiled from a copy with juce-lv2-client.patch
# applied (licence header kept). Its changes, each marked "Quillfen" in the copy:
# the position in quarter notes from Ardour's bar and beat-in-bar (Ardour sends no
# time:beat), the last time:Position carried forward between the host's updates, an
# answer to patch:Get, a re-prepare on every activation, an unconnected optional
# port read as silence, no waiting for the callback lock on the audio thread, and
# every value sent to the host after activation.
# The patch must apply as it stands, so a different JUCE fails the configure step.
#
# The description: JUCE's helper writes the Turtle after the link, and
# QuillfenLv2Description.cmake completes it right after (see there).

get_target_property (quillfen_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set (quillfen_lv2_client_source "${quillfen_juce_modules}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
set (quillfen_lv2_client_patch "${CMAKE_CURRENT_LIST_DIR}/juce-lv2-client.patch")
set (quillfen_lv2_client_dir "${CMAKE_BINARY_DIR}/juce-lv2-client")
set (quillfen_lv2_client "${quillfen_lv2_client_dir}/juce_LV2_Client.cpp")

set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${quillfen_lv2_client_source}" "${quillfen_lv2_client_patch}")

find_program (QUILLFEN_PATCH_PROGRAM patch REQUIRED)

# JUCE ships the file with CRLF line ends; the patch is written against LF.
file (READ "${quillfen_lv2_client_source}" quillfen_text)
string (REPLACE "\r\n" "\n" quillfen_text "${quillfen_text}")
file (WRITE "${quillfen_lv2_client_dir}/juce_LV2_Client.orig.cpp" "${quillfen_text}")

execute_process (
    COMMAND "${QUILLFEN_PATCH_PROGRAM}" --silent --force --output "${quillfen_lv2_client}"
            "${quillfen_lv2_client_dir}/juce_LV2_Client.orig.cpp" "${quillfen_lv2_client_patch}"
    RESULT_VARIABLE quillfen_patch_result)

if (NOT quillfen_patch_result EQUAL 0)
    message (FATAL_ERROR "juce-lv2-client.patch does not apply to ${quillfen_lv2_client_source}")
endif()

# Only the LV2 wrapper target links this interface library.
set_property (TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES "${quillfen_lv2_client}")

add_custom_command (TARGET QuillfenSidechain_LV2 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=${QUILLFEN_LV2_BUNDLE}"
            -P "${CMAKE_CURRENT_LIST_DIR}/QuillfenLv2Description.cmake"
    VERBATIM)

# A change to the script relinks the module, and so rewrites the description.
set_property (TARGET QuillfenSidechain_LV2 APPEND PROPERTY
    LINK_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/QuillfenLv2Description.cmake")
