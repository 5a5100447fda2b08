# Completes the Turtle that JUCE's LV2 helper writes into the bundle, run after it:
#   cmake -DBUNDLE=<path to the .lv2 folder> -P QuillfenLv2Description.cmake
#
# What the helper leaves out or gets wrong, and hosts or validators trip over:
# - the sidechain pair is only grouped, so Ardour routes no sidechain to it:
#   its ports get lv2:isSideChain. So does the event input (MIDI, patch messages,
#   time:Position): Ardour writes the transport and MIDI only into an event input
#   that its pin map connects, and on an audio track only a sidechain input
#   connects it; marked, it gets a MIDI port on the sidechain that "add sidechain"
#   creates;
# - stepped parameters list their scale points at normalised values under a plain
#   range: each point gets its choice's plain value; lv2:portProperty is a port's
#   property, not a parameter's, and goes;
# - the presets' state key is never defined; the plug-in is not called a doap:Project
#   although it has a maintainer and a release; the maintainer's empty homepage and
#   e-mail come out as links to dsp.ttl itself;
# - the UI lists an extension among its features and a feature among its extensions.
# Every edit must find what it expects, so a different helper fails the build
# instead of leaving a description half fixed.

cmake_minimum_required (VERSION 3.22)

if (NOT BUNDLE OR NOT IS_DIRECTORY "${BUNDLE}")
    message (FATAL_ERROR "BUNDLE must name the LV2 bundle folder")
endif()

function (replace_exactly var from to expected)
    set (text "${${var}}")
    set (count 0)
    set (rest "${text}")

    while (TRUE)
        string (FIND "${rest}" "${from}" at)
        if (at EQUAL -1)
            break()
        endif()
        math (EXPR count "${count} + 1")
        string (LENGTH "${from}" length)
        math (EXPR after "${at} + ${length}")
        string (SUBSTRING "${rest}" ${after} -1 rest)
    endwhile()

    if (NOT count EQUAL expected)
        message (FATAL_ERROR "LV2 description: expected ${expected} of '${from}', found ${count}")
    endif()

    string (REPLACE "${from}" "${to}" text "${text}")
    set (${var} "${text}" PARENT_SCOPE)
endfunction()

# A stepped parameter's block: plain scale point values, no port properties.
function (fix_parameter_block var)
    set (block "${${var}}")

    if (NOT block MATCHES "\tlv2:scalePoint ")
        return()
    endif()

    string (REGEX REPLACE "\t ;\n\tlv2:portProperty [^;\n]* ;\n" " ;\n" block "${block}")

    if (NOT block MATCHES "\tlv2:minimum (-?[0-9]+) ;\n")
        message (FATAL_ERROR "LV2 description: no whole minimum in\n${block}")
    endif()
    set (minimum ${CMAKE_MATCH_1})

    if (NOT block MATCHES "\tlv2:maximum (-?[0-9]+) ;\n")
        message (FATAL_ERROR "LV2 description: no whole maximum in\n${block}")
    endif()
    set (maximum ${CMAKE_MATCH_1})

    # Choices and switches step by one from the minimum: point i is minimum + i.
    set (fixed "")
    set (rest "${block}")
    set (index 0)

    while (TRUE)
        string (FIND "${rest}" "\t\trdf:value " at)
        if (at EQUAL -1)
            break()
        endif()
        string (SUBSTRING "${rest}" 0 ${at} before)
        string (SUBSTRING "${rest}" ${at} -1 rest)
        string (FIND "${rest}" "\n" lineEnd)
        math (EXPR lineEnd "${lineEnd} + 1")
        string (SUBSTRING "${rest}" ${lineEnd} -1 rest)
        math (EXPR value "${minimum} + ${index}")
        string (APPEND fixed "${before}\t\trdf:value ${value} ;\n")
        math (EXPR index "${index} + 1")
    endwhile()

    math (EXPR span "${maximum} - ${minimum} + 1")
    if (NOT span EQUAL index)
        message (FATAL_ERROR "LV2 description: ${index} scale points for a range of ${span} steps in\n${block}")
    endif()

    set (${var} "${fixed}${rest}" PARENT_SCOPE)
endfunction()

#===================================================================================
set (dsp "${BUNDLE}/dsp.ttl")
set (ui "${BUNDLE}/ui.ttl")
file (READ "${dsp}" text)

# Blocks are separated by one empty line; only parameter blocks are rewritten here.
set (result "")
while (NOT text STREQUAL "")
    string (FIND "${text}" "\n\n" at)
    if (at EQUAL -1)
        set (block "${text}")
        set (text "")
    else()
        math (EXPR end "${at} + 2")
        string (SUBSTRING "${text}" 0 ${end} block)
        string (SUBSTRING "${text}" ${end} -1 text)
    endif()

    if (block MATCHES "^plug:[A-Za-z0-9_]+\n\ta lv2:Parameter ;\n")
        fix_parameter_block (block)
    endif()

    string (APPEND result "${block}")
endwhile()
set (text "${result}")

if (text MATCHES "lv2:Parameter ;[^.]*lv2:portProperty")
    message (FATAL_ERROR "LV2 description: a parameter still has port properties")
endif()

replace_exactly (text
    "\t\tpg:group plug:input_group_2 ;\n\t\tlv2:portProperty lv2:connectionOptional ;\n"
    "\t\tpg:group plug:input_group_2 ;\n\t\tlv2:portProperty lv2:connectionOptional , lv2:isSideChain ;\n"
    2)
replace_exactly (text
    "\t\tlv2:designation lv2:control ;\n\t\tlv2:index 6 ;\n"
    "\t\tlv2:designation lv2:control ;\n\t\tlv2:portProperty lv2:isSideChain ;\n\t\tlv2:index 6 ;\n"
    1)
replace_exactly (text "\ta lv2:Plugin ;\n\tdoap:name " "\ta lv2:Plugin , doap:Project ;\n\tdoap:name " 1)
replace_exactly (text "\t\tfoaf:homepage <> ;\n" "" 1)
replace_exactly (text "\t\tfoaf:mbox <> ;\n" "" 1)

string (APPEND text
    "plug:Program\n"
    "\ta rdf:Property ;\n"
    "\trdfs:label \"Program\" ;\n"
    "\trdfs:comment \"The factory program a preset selects, by index.\" ;\n"
    "\trdfs:range xsd:int .\n")

file (WRITE "${dsp}" "${text}")

#===================================================================================
file (READ "${ui}" text)
replace_exactly (text "\t\tui:noUserResize ,\n" "" 1)
replace_exactly (text "\t\topts:interface ,\n\t\topts:options ;\n" "\t\topts:options ;\n" 1)
file (WRITE "${ui}" "${text}")
