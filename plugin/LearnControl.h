#pragma once

#if defined (__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wshadow"
#endif
#include <pluginterfaces/base/funknown.h>
#if defined (__GNUC__)
 #pragma GCC diagnostic pop
#endif

namespace quillfen
{

/** A vendor interface on the plug-in's VST3 component. It lets a host that shows no
    editor (the render tool, a test host) start kick-pattern learning and read how it
    went, the same calls the editor's learn button makes. Query it from the
    component's IComponent or IAudioProcessor; it lives as long as the component.
*/
class ILearnControl : public Steinberg::FUnknown
{
public:
    /** Starts a listening window, or cancels the running one. */
    virtual void PLUGIN_API toggleLearn() = 0;

    /** 0 idle, 1 listening, 2 learned, 3 no kick heard. */
    virtual Steinberg::int32 PLUGIN_API getLearnState() = 0;

    /** Share of the listening window done, 0 to 1. */
    virtual float PLUGIN_API getLearnProgress() = 0;

    static const Steinberg::FUID iid;
};

DECLARE_CLASS_IID (ILearnControl, 0x516C666E, 0x4C65726E, 0x9D3A41C7, 0x2E6B5F08)

} // namespace quillfen
