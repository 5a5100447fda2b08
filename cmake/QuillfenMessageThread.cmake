# JUCE's Linux plug-in message thread runs the module's timers and messages while no
# host run loop drives it (no editor open). Its loop sleeps 1 ms whenever the queue is
# empty: about a thousand wake-ups a second in every session that loads the module.
# The VST3 and LV2 wrappers take a copy of its header in which the loop waits in
# quillfen::MessageThreadWait (plugin/MessageThreadWait.h) instead, and stopping the
# thread ends that wait. A JUCE without that loop is used as it is. The Windows module
# has no such thread and is left alone.

if (WIN32 OR NOT (TARGET QuillfenSidechain_VST3 OR TARGET QuillfenSidechain_LV2))
    return()
endif()

get_target_property (quillfen_mt_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set (quillfen_mt_header_name "juce_audio_plugin_client/utility/juce_LinuxMessageThread.h")
set (quillfen_mt_dir "${CMAKE_BINARY_DIR}/juce-message-thread")

include (cmake/QuillfenJuceEdit.cmake)

quillfen_juce_read ("${quillfen_mt_modules}/${quillfen_mt_header_name}" quillfen_mt_text)
set (quillfen_mt_applies TRUE)

macro (quillfen_mt_edit from to)
    quillfen_juce_edit (quillfen_mt_text quillfen_mt_applies "${from}" "${to}")
endmacro()

quillfen_mt_edit ("namespace juce\n{\n\n// Implemented in juce_linux_Messaging.cpp"
                  "#include <plugin/MessageThreadWait.h>\n\nnamespace juce\n{\n\n// Implemented in juce_linux_Messaging.cpp")
quillfen_mt_edit ("        signalThreadShouldExit();\n        stopThread (-1);"
                  "        signalThreadShouldExit();\n        quillfenWait.notify();\n        stopThread (-1);")
quillfen_mt_edit ("            if (! dispatchNextMessageOnSystemQueue (true))\n                Thread::sleep (1);"
                  "            if (! dispatchNextMessageOnSystemQueue (true))\n                quillfenWait.wait();")
quillfen_mt_edit ("    WaitableEvent threadInitialised;\n"
                  "    WaitableEvent threadInitialised;\n    quillfen::MessageThreadWait quillfenWait;\n")

if (NOT quillfen_mt_applies)
    message (STATUS "JUCE's plug-in message thread has no 1 ms poll here; its header is used as it is")
    return()
endif()

quillfen_juce_write ("${quillfen_mt_dir}/${quillfen_mt_header_name}" "${quillfen_mt_text}")

# The LV2 client takes the header through the include path.
if (TARGET QuillfenSidechain_LV2)
    target_include_directories (QuillfenSidechain_LV2 BEFORE PRIVATE "${quillfen_mt_dir}")
endif()

# The VST3 wrapper includes it relative to its own folder, which the include path
# cannot override. Where the build already compiles a copy of the wrapper (its program
# fix, in juce-fixes), the header goes beside that copy's folder, where its relative
# include finds it first.
if (TARGET QuillfenSidechain_VST3 AND QUILLFEN_VST3_WRAPPER_COPY)
    quillfen_juce_write ("${QUILLFEN_VST3_WRAPPER_COPY}/${quillfen_mt_header_name}" "${quillfen_mt_text}")
    return()
endif()

# Otherwise the target compiles a copy of the wrapper whose includes of its neighbours
# in utility/ go through the include path instead.
if (TARGET QuillfenSidechain_VST3)
    set (quillfen_mt_wrapper_name "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
    quillfen_juce_read ("${quillfen_mt_modules}/${quillfen_mt_wrapper_name}" quillfen_mt_wrapper)
    string (REGEX REPLACE "#include \"\\.\\./utility/([A-Za-z_]+\\.h)\""
            "#include <juce_audio_plugin_client/utility/\\1>" quillfen_mt_wrapper "${quillfen_mt_wrapper}")
    quillfen_juce_write ("${quillfen_mt_dir}/${quillfen_mt_wrapper_name}" "${quillfen_mt_wrapper}")

    get_target_property (quillfen_mt_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    list (TRANSFORM quillfen_mt_sources REPLACE "^.*/juce_audio_plugin_client_VST3\\.cpp$"
          "${quillfen_mt_dir}/${quillfen_mt_wrapper_name}")
    if (NOT "${quillfen_mt_dir}/${quillfen_mt_wrapper_name}" IN_LIST quillfen_mt_sources)
        message (WARNING "The VST3 client compiles no juce_audio_plugin_client_VST3.cpp to replace; "
                         "its message thread keeps JUCE's 1 ms poll")
    endif()
    set_property (TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${quillfen_mt_sources}")
    target_include_directories (QuillfenSidechain_VST3 BEFORE PRIVATE "${quillfen_mt_dir}")
endif()
