/*
 * Holds the colours the editor's views share, all fully opaque ARGB values, so a fainter shade is
 * made with withAlpha() where it is used; inline lets several source files include them without
 * duplicate definitions.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ui::palette
{
    // The editor's shared colours; views name their private ones themselves.
    inline const juce::Colour bg      { 0xFF0E1322 };
    inline const juce::Colour surface { 0xFF10162A };
    inline const juce::Colour panel   { 0xFF151B2F };
    inline const juce::Colour line    { 0xFF2B3452 };
    inline const juce::Colour text    { 0xFFE8EEFF };
    inline const juce::Colour cyan    { 0xFF18E0FF };
    inline const juce::Colour violet  { 0xFFB68CFF };
    inline const juce::Colour pink    { 0xFFFF4D6D };
    inline const juce::Colour yellow  { 0xFFFFD21F };
    inline const juce::Colour orange  { 0xFFFFA51F };
    inline const juce::Colour green   { 0xFF3DFF8A };
}
