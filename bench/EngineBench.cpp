// The audio path and the curve install, measured on the processor itself.
//
//   engine/...  processBlock per stereo frame at 48 kHz, as a playing host drives it;
//               and the DuckingEngine alone on the same input, without the host stages,
//               with either sidechain detector;
//               and with "out" and "mix" gliding all the time
//   floor/...   the detector's two low-pass sections alone over the same sidechain:
//               a serial chain no rewrite of the engine can get under
//   curve/...   setCurvePoints with 12 points (normalise, render, install)

#include "BenchRig.h"

#include "engine/Biquad.h"
#include "engine/DuckEnvelope.h"
#include "engine/DuckingEngine.h"
#include "curve/FactoryPrograms.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quillfen;
using namespace quillfen::bench;

namespace
{
    constexpr double kRate = kBenchSampleRate;

    void engineBlocks (benchmark::State& state, int blockSize, bool sidechain)
    {
        EngineRig rig (blockSize, sidechain);

        for (int i = 0; i < 2 * kLoop / blockSize; ++i)      // settle: filters designed, curve taken
            rig.processNextBlock();

        for (auto _ : state)
            rig.processNextBlock();

        benchmark::DoNotOptimize (rig.mainLeft.data());
        state.counters["frames"] = blockSize;

        if (rig.processor.scHitCount.load() == 0 && sidechain)
            state.SkipWithError ("the kick train was never detected");
    }

    // "out" and "mix" moved before every block, as a host ramping both sends them, so
    // the gain stage glides through almost every sample. The time includes the two
    // parameter changes per block.
    void engineGliding (benchmark::State& state)
    {
        constexpr int blockSize = 512;
        EngineRig rig (blockSize, true);

        for (int i = 0; i < 2 * kLoop / blockSize; ++i)
            rig.processNextBlock();

        bool up = false;

        for (auto _ : state)
        {
            up = ! up;
            rig.processor.setParameterPlain ("out", up ? -0.5f : 0.0f);
            rig.processor.setParameterPlain ("mix", up ? 90.0f : 100.0f);
            rig.processNextBlock();
        }

        benchmark::DoNotOptimize (rig.mainLeft.data());
        state.counters["frames"] = blockSize;
    }

    // The settings the processor makes of its defaults with all three sources on.
    DuckSettings engineSettings()
    {
        DuckSettings s;
        s.useMidi = s.usePattern = true;
        s.patternBits = 0x1111;
        s.attackCoeff = onePoleCoefficient (1.0f, (float) kRate);
        s.smoothCoeff = onePoleCoefficient (3.0f, (float) kRate);
        s.duckGapSamples = (int64_t) (60.0 * 0.001 * kRate);
        s.duckLength = computeDuckLength (0.0f, 2.0f, 300.0f, 120.0, kRate);
        return s;
    }

    void engineAlone (benchmark::State& state, DetectorKind detector)
    {
        constexpr int blockSize = 512;
        const auto& train = kickTrain();
        const auto& init = kFactoryPrograms[0];
        float table[kCurveTableSize];
        renderCurveTable ({ init.points, init.points + init.pointCount }, table);

        std::vector<float> left (blockSize), right (blockSize);
        for (int j = 0; j < blockSize; ++j)
            left[(size_t) j] = right[(size_t) j] = 0.25f * (float) std::sin (j * 0.0287);

        DuckingEngine engine;
        engine.prepare (kRate);
        auto settings = engineSettings();
        settings.detector = detector;
        DuckTransport transport { true, 120.0, true, 0.0 };
        int position = 0, hits = 0;

        const auto processNextBlock = [&]
        {
            constexpr int noteAt = kLoop / 2;
            engine.midiTriggers.clear();
            if (position <= noteAt && noteAt < position + blockSize)
            {
                const uint8_t noteOn[] = { 0x90, 36, 100 };
                engine.midiTriggers.addEvent (noteOn, 3, noteAt - position, blockSize, -1);
            }

            const DuckBlock block { left.data(), right.data(), train.left.data() + position, train.right.data() + position,
                                    blockSize, table };
            hits += engine.process (block, settings, transport, false).sidechainHits;

            position = (position + blockSize) % kLoop;
            transport.ppq += blockSize * beatsPerSampleOf (transport.tempoUsed, kRate);
        };

        for (int i = 0; i < 2 * kLoop / blockSize; ++i)
            processNextBlock();

        for (auto _ : state)
            processNextBlock();

        benchmark::DoNotOptimize (left.data());
        state.counters["frames"] = blockSize;

        if (hits == 0)
            state.SkipWithError ("the kick train was never detected");
    }

    void floorSections (benchmark::State& state)
    {
        constexpr int blockSize = 512;
        const auto& train = kickTrain();
        Biquad lowpass1, lowpass2;
        makeLowPass (lowpass1, kRate, 200.0, 0.70710678);
        makeLowPass (lowpass2, kRate, 200.0, 0.70710678);
        std::vector<float> out (blockSize);
        int position = 0;

        for (auto _ : state)
        {
            const float* left = train.left.data() + position;
            const float* right = train.right.data() + position;

            for (int j = 0; j < blockSize; ++j)
                out[(size_t) j] = lowpass2.processSample (lowpass1.processSample ((left[j] + right[j]) * 0.5f));

            benchmark::DoNotOptimize (out.data());
            benchmark::ClobberMemory();
            position = (position + blockSize) % kLoop;
        }

        state.counters["frames"] = blockSize;
    }

    void curveInstall (benchmark::State& state)
    {
        QuillfenSidechain processor;
        const std::vector<CurvePoint> points {
            { 0.0f, 0.0f }, { 0.05f, 0.02f }, { 0.12f, 0.3f }, { 0.2f, 0.2f }, { 0.3f, 0.5f }, { 0.38f, 0.45f },
            { 0.5f, 0.7f }, { 0.6f, 0.65f }, { 0.7f, 0.85f }, { 0.8f, 0.8f }, { 0.9f, 0.95f }, { 1.0f, 1.0f },
        };

        for (auto _ : state)
            processor.setCurvePoints (points);     // the copy is part of a caller's cost too

        if (processor.getCurvePoints().size() != points.size())
            state.SkipWithError ("the curve was not installed");
    }
}

int main (int argc, char** argv)
{
    // The processor runs timers; they want a message manager to exist.
    juce::ScopedJuceInitialiser_GUI juce;

    const auto ns = benchmark::kNanosecond;
    configure (benchmark::RegisterBenchmark ("engine/sidechain connected, 512-sample blocks", engineBlocks, 512, true), ns);
    configure (benchmark::RegisterBenchmark ("engine/sidechain disconnected, 512-sample blocks", engineBlocks, 512, false), ns);
    configure (benchmark::RegisterBenchmark ("engine/sidechain connected, 32-sample blocks", engineBlocks, 32, true), ns);
    configure (benchmark::RegisterBenchmark ("engine/sidechain connected, 4096-sample blocks", engineBlocks, 4096, true), ns);
    configure (benchmark::RegisterBenchmark ("engine/DuckingEngine alone, connected, 512", engineAlone, DetectorKind::peak), ns);
    configure (benchmark::RegisterBenchmark ("engine/DuckingEngine alone, Kick detector, connected, 512", engineAlone,
                                             DetectorKind::kick), ns);
    configure (benchmark::RegisterBenchmark ("engine/out and mix gliding, 512-sample blocks", engineGliding), ns);
    configure (benchmark::RegisterBenchmark ("floor/two low-pass sections, 512-sample blocks", floorSections), ns);
    configure (benchmark::RegisterBenchmark ("curve/install of 12 points", curveInstall), benchmark::kMicrosecond);

    return bench::runAndSummarise (argc, argv, "Quillfen Sidechain: audio path and curve install");
}
