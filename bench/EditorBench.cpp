// One full frame of the plug-in window: the whole editor painted into an image, at
// the design size and at the largest size the window allows, with the state a user
// looks at while the track plays (a duck running, the trigger lamps lit, meters up).
// Needs a display; `./dev.sh bench` runs it under Xvfb when there is none.

#include "BenchRig.h"

#include "editor/QuillfenEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

using namespace quillfen;
using namespace quillfen::bench;

namespace
{
    /** A processor that has just heard a kick (and a note and a pattern step), and an
        editor whose views have polled it once: the duck is a third of the way in and
        every lamp is at full brightness. The editor's timers never fire here (the
        message loop does not run), so every frame paints the same state.
    */
    struct DemoWindow
    {
        explicit DemoWindow (int width, int height)
        {
            rig.processor.setCurvePoints ({ { 0.0f, 0.0f }, { 0.1f, 0.0f }, { 0.45f, 0.55f }, { 1.0f, 1.0f } });

            // Play into the second loop until just after its kick; a quarter-note duck
            // is then about a third through.
            for (int i = 0; i < (kLoop + 8192) / rig.block; ++i)
                rig.processNextBlock();

            editor.reset (dynamic_cast<QuillfenEditor*> (rig.processor.createEditor()));

            if (editor != nullptr)
            {
                editor->setSize (width, height);

                auto& content = editor->content;
                content.timerCallback();
                content.curveView.timerCallback();
                content.patternView.timerCallback();
                content.shapeStrip.timerCallback();
                content.duckMeter.timerCallback();
                content.scMeter.timerCallback();
            }

            image = juce::Image (juce::Image::ARGB, width, height, true);
        }

        // Not inlined, so a profiler can be pointed at the timed frames alone
        // (valgrind --tool=callgrind --toggle-collect='*paintFrame*').
        __attribute__ ((noinline)) void paintFrame()
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
        }

        EngineRig rig { 512, true };
        std::unique_ptr<QuillfenEditor> editor;     // declared after the processor: goes first
        juce::Image image;
    };

    void editorFrame (benchmark::State& state, int width, int height)
    {
        DemoWindow window (width, height);

        if (window.editor == nullptr)
        {
            state.SkipWithError ("createEditor did not return the plug-in's editor");
            return;
        }

        if (window.editor->getWidth() != width || window.editor->getHeight() != height)
        {
            state.SkipWithError ("the editor refused the size");
            return;
        }

        if (window.rig.processor.duckPhase.load() >= 1.0f || window.editor->content.triggerLamps[0].brightness < 1.0f)
        {
            state.SkipWithError ("the demo state is not set up: no duck running or the sidechain lamp is dark");
            return;
        }

        {
            // Fonts, glyphs and cached paths are made on first use.
            juce::Graphics g (window.image);
            window.editor->paintEntireComponent (g, true);
        }

        // To see what is measured: QUILLFEN_BENCH_SNAPSHOTS=dir writes each size's frame there.
        if (const char* dir = std::getenv ("QUILLFEN_BENCH_SNAPSHOTS"))
        {
            const auto file = juce::File (dir).getChildFile ("editor-" + juce::String (width) + "x" + juce::String (height) + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (window.image, out);
        }

        for (auto _ : state)
            window.paintFrame();

        benchmark::DoNotOptimize (window.image.getPixelAt (width / 2, height / 2));
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto ms = benchmark::kMillisecond;
    configure (benchmark::RegisterBenchmark ("editor/whole window painted, 1000 x 690", editorFrame, 1000, 690), ms, 0.3, 5);
    configure (benchmark::RegisterBenchmark ("editor/whole window painted, 2000 x 1380", editorFrame, 2000, 1380), ms, 0.3, 5);

    return bench::runAndSummarise (argc, argv, "Quillfen Sidechain: editor frame");
}
