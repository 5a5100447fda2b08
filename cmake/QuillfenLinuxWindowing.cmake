# JUCE 7.0.5's Linux windows tick a timer at the display's refresh rate (100 Hz where
# the display names none, as under Xvfb or VNC) for as long as they exist, to hand out
# the repaints asked for since the last tick. An open editor with nothing moving would
# wake the host's message thread a hundred times a second for nothing. The shared code
# compiles a copy of juce_gui_basics whose window stops that timer once it rests (no
# region waiting, no paint in flight, its back buffer released three seconds after the
# last paint, as JUCE does, and no VBlankAttachment listening) and starts it again at
# the next repaint, which every expose, resize and Component::repaint goes through. A
# VBlankAttachment made while a window rests is first called at its next repaint;
# nothing in this build makes one. Windows builds are left alone.

if (WIN32)
    return()
endif()

include (cmake/QuillfenJuceEdit.cmake)

set (quillfen_win_unity "juce_gui_basics/juce_gui_basics.cpp")
set (quillfen_win_native "juce_gui_basics/native/juce_linux_Windowing.cpp")
set (quillfen_win_dir "${CMAKE_BINARY_DIR}/juce-fixes")

quillfen_juce_read ("${JUCE_MODULES_DIR}/${quillfen_win_native}" quillfen_win_text)
set (quillfen_win_applies TRUE)

quillfen_juce_edit (quillfen_win_text quillfen_win_applies
"            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }
"
"            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        if (! vBlankManager.isTimerRunning())
            updateVBlankTimer();
    }
")

quillfen_juce_edit (quillfen_win_text quillfen_win_applies
"        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }
"
"        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }

        bool isResting() const
        {
            return regionsNeedingRepaint.isEmpty() && image.isNull()
                && XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) == 0;
        }
")

quillfen_juce_edit (quillfen_win_text quillfen_win_applies
"        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }
"
"        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        if (vBlankListeners.isEmpty() && (repainter == nullptr || repainter->isResting()))
            vBlankManager.stopTimer();
    }
")

if (NOT quillfen_win_applies)
    message (STATUS "JUCE's Linux window has no refresh timer to rest here; juce_gui_basics is used as it is")
    return()
endif()

# The module's unity file is copied beside the edited window code, which its relative
# include then finds first; its other includes go through the module's own folder.
quillfen_juce_write ("${quillfen_win_dir}/${quillfen_win_native}" "${quillfen_win_text}")
configure_file ("${JUCE_MODULES_DIR}/${quillfen_win_unity}" "${quillfen_win_dir}/${quillfen_win_unity}" COPYONLY)

# The copy takes the module's own place among its sources, so the JUCE build keeps its
# order of objects.
get_target_property (quillfen_win_sources juce_gui_basics INTERFACE_SOURCES)
list (TRANSFORM quillfen_win_sources REPLACE "^.*/juce_gui_basics/juce_gui_basics\\.cpp$"
      "${quillfen_win_dir}/${quillfen_win_unity}")
if (NOT "${quillfen_win_dir}/${quillfen_win_unity}" IN_LIST quillfen_win_sources)
    message (WARNING "juce_gui_basics compiles no juce_gui_basics.cpp to replace; its windows keep ticking")
    return()
endif()
set_property (TARGET juce_gui_basics PROPERTY INTERFACE_SOURCES "${quillfen_win_sources}")
set_source_files_properties ("${quillfen_win_dir}/${quillfen_win_unity}" PROPERTIES
    INCLUDE_DIRECTORIES "${JUCE_MODULES_DIR}/juce_gui_basics")
