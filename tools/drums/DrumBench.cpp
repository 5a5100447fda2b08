/*
 * Renders drum sequences from sampled kits and measures how well the ducking engine finds the
 * kicks in them. render loads a kit, mixes its hits into one mono track and notes the sample at
 * which each kick becomes audible. score then feeds that audio to the engine as the sidechain,
 * collects the points where the gain drops to zero and pairs them with the noted kicks; starts
 * left over count as false triggers. Timing and velocities come from generators with fixed seeds,
 * so the order of the random draws is part of the result, and changing it changes the sequences.
 */
#include "DrumBench.h"

#include "engine/DuckEnvelope.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace quillfen::drums
{

// Each row gives the kit's folder, the development flag, then kick, snare, hat, crash, high, mid
// and floor tom. find tries a name as an exact match first and as a prefix second, which is why
// entries such as "Kick (" work. A tom may be nullptr, and the fill then plays the snare; the
// other four roles are dereferenced without a check and must be named. Two toms with the same name
// share one voice and so choke each other.
const KitRoles kKits[] = {
    // Development kits.
    { "Audiophob", true, "Kick", "Snare Rock", "Closed HH", "Crash", "Tom Hi", "Tom Mid", "Tom Low" },
    { "HardElectro1", true, "Kick 1", "Snare", "Closed HH 1", "Open HH", nullptr, nullptr, nullptr },
    { "Millo-Drums_v.1", true, "Kick", "Snare Rock", "Closed HH", "Crash", "Tom Hi", "Tom Mid", "Tom Low" },
    { "Millo_MultiLayered2", true, "Kick", "Snare Rock", "Closed HH", "Crash", "Tom Hi", "Tom Mid", "Tom Low" },
    { "Millo_MultiLayered3", true, "Kick", "Snare Rock", "Closed HH", "Crash", "Tom Hi", "Tom Mid", "Tom Low" },
    { "VariBreaks", true, "VariBreaks Kick 1", "VariBreaks Snare 1", "VariBreaks Hat 1 Cl", "VariBreaks Hat 1 Op",
      "VariBreaks Tom Hi", "VariBreaks Tom Mid", "VariBreaks Tom Low" },
    { "circAfrique v4", true, "Dununba1 Head Hit", "Djembe1 Slap", "Kenkeni1 Bell Hit", "Sangban1 Bell Hit",
      "Kenkeni1 Head Hit", "Djembe1 Tone", "Sangban1 Head Hit" },
    { "rumpf_kit_z01_h2", true, "c3 - bass drum 1", "d3 - snare 1", "f#3 - hi-hat closed", "c#4 - crash",
      "d4 - high tom", "c4 - middle tom", "b3 - low tom" },
    { "The Black Pearl 1.0", true, "Pearl Kick", "Pearl Snare", "Sabian Hat Closed", "Sabian Crash",
      "Pearl Tom 1", "Pearl Tom 2", "Pearl Tom Floor" },
    // Check kits.
    { "BJA_Pacific", false, "BassDrum", "Snare", "Hi Hat Closed", "Crash Left", "Tom", "Tom", "Floor Tom" },
    { "ColomboAcousticDrumkit", false, "BassDrum", "Snare Rock", "Closed HH", "crash16inch", "Tom Hi", "Tom Mid", "Tom Low" },
    { "ElectricEmpireKit", false, "Kick Power", "Snare 1", "Hat Closed Bs", "Hat Op Dirty", "Conga 1", "Drum 1", "Drum 2" },
    { "ForzeeStereo", false, "Kick (", "Snare (", "Hi-Hat Closed", "Crash (", "Tom High", "Tom Mid", "Tom Low" },
    { "GMRockKit", false, "Kick", "Snare", "Hat Closed", "Crash", "Tom 1", "Tom 2", "Floor Tom" },
    { "Gimme A Hand 1.0", false, "Cajon Thump", "Cajon Slap", "Maraca", "Tambourine", "Bongo Hi", "Bongo Lo", "Bongo Lo" },
    { "TR808EmulationKit", false, "Kick Long", "Snare 1", "Closed Hat", "Cymbal", "Tom Hi", "Tom Mid", "Tom Low" },
};

const int kNumKits = (int) (sizeof (kKits) / sizeof (kKits[0]));

const char* nameOf (Sequence s) noexcept
{
    switch (s)
    {
        case Sequence::kickTrack:          return "kick track";
        case Sequence::drumBus:            return "drum bus";
        case Sequence::busWithBass:        return "bus + bass";
        case Sequence::kickTrack20dBDown:  return "kicks -20 dB";
        case Sequence::kickTrack30dBDown:  return "kicks -30 dB";
    }

    return "?";
}

Target targetFor (Sequence s) noexcept
{
    switch (s)
    {
        case Sequence::kickTrack:          return { 99.0, 1.0 };
        case Sequence::drumBus:            return { 97.0, 5.0 };
        case Sequence::busWithBass:        return { 95.0, 5.0 };
        case Sequence::kickTrack20dBDown:
        case Sequence::kickTrack30dBDown:  return { 97.0, 100.0 };
    }

    return { 0.0, 100.0 };
}

namespace
{
    // A fixed generator, so every platform builds the same sequences.
    struct Random
    {
        // Every new Track starts from this state, so two renders of the same kit and sequence make
        // the same draws.
        uint64_t state = 0x2545f4914f6cdd1dull;

        double next() noexcept                 // [0, 1)
        {
            // The unsigned multiplication wraps at 64 bits, which is the generator's modulus, so
            // the overflow is intended and well defined.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // The shift keeps the upper 53 bits, as many as a double holds exactly, and the factor
            // is 2 to the power of -53, so the largest result stays just below 1.
            return (double) (state >> 11) * (1.0 / 9007199254740992.0);
        }

        double between (double a, double b) noexcept { return a + (b - a) * next(); }
    };

    // One sample of an instrument with the velocity range it covers. onset means something only
    // once layerFor has filled samples.
    struct Layer
    {
        std::string path;
        float min = 0.0f, max = 1.0f, gain = 1.0f;
        std::vector<float> samples;        // mono at kRate, decoded when first played
        int onset = 0;                     // the first sample at 2 % of the peak
    };

    // Track uses an Instrument's address as its key and Kit points at instruments, so they must
    // stay where they are once a kit is open.
    struct Instrument
    {
        std::string name;
        float volume = 1.0f;
        std::vector<Layer> layers;
    };

    // Returns the text of the first such tag that opens in [from, to), or an empty string when
    // there is none or it is never closed. Only the bare tag matches, not one with attributes.
    // With to at npos the search runs to the end of the text.
    std::string tagValue (const std::string& text, const char* tag, size_t from, size_t to)
    {
        const std::string open = std::string ("<") + tag + ">", close = std::string ("</") + tag + ">";
        const auto a = text.find (open, from);

        if (a == std::string::npos || a >= to)
            return {};

        const auto b = text.find (close, a);
        return b == std::string::npos ? std::string() : text.substr (a + open.size(), b - a - open.size());
    }

    std::string unescape (std::string s)
    {
        // The ampersand comes last so that an escaped entity is not decoded twice: "&amp;lt;"
        // turns into "&lt;" and stays that way, where the opposite order would go on to "<".
        const std::pair<const char*, const char*> entities[] = { { "&quot;", "\"" }, { "&apos;", "'" },
                                                                  { "&lt;", "<" }, { "&gt;", ">" }, { "&amp;", "&" } };
        for (const auto& [from, to] : entities)
            for (size_t p; (p = s.find (from)) != std::string::npos;)
                s.replace (p, std::strlen (from), to);

        return s;
    }

    // Reads the whole file, averages its channels to mono and brings it to kRate. A file that does
    // not open throws, which ends the render.
    std::vector<float> decode (const std::string& path)
    {
        SF_INFO info {};
        SNDFILE* file = sf_open (path.c_str(), SFM_READ, &info);

        if (file == nullptr)
            throw std::runtime_error ("cannot read " + path);

        std::vector<float> frames ((size_t) (info.frames * info.channels));
        sf_readf_float (file, frames.data(), info.frames);
        sf_close (file);

        std::vector<float> mono ((size_t) info.frames);
        for (size_t i = 0; i < mono.size(); ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < info.channels; ++c)
                sum += frames[i * (size_t) info.channels + (size_t) c];
            mono[i] = sum / (float) info.channels;
        }

        if (info.samplerate == (int) kRate || mono.empty())
            return mono;

        // Linear interpolation is enough for a detector benchmark.
        const double step = (double) info.samplerate / kRate;
        // step is the number of source samples per output sample: at twice kRate it is 2, so 1000
        // samples become 500 and output 3 reads source position 6.
        std::vector<float> out ((size_t) ((double) mono.size() / step));
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double t = (double) i * step;
            const auto k = (size_t) t;
            const float f = (float) (t - (double) k);
            // The last source sample has no right neighbour to interpolate towards, so its value
            // is held.
            out[i] = k + 1 < mono.size() ? mono[k] + (mono[k + 1] - mono[k]) * f : mono[k];
        }
        return out;
    }

    // Finds the instruments by plain text search instead of an XML parser, each one bounded by its
    // closing tag. Instruments without a sample stay in the list with no layers, and find passes
    // over them.
    std::vector<Instrument> loadKit (const std::string& folder)
    {
        std::ifstream in (folder + "/drumkit.xml");

        if (! in)
            throw std::runtime_error ("no drum kit at " + folder);

        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string xml = buffer.str();
        std::vector<Instrument> instruments;

        for (size_t a = xml.find ("<instrument>"); a != std::string::npos; a = xml.find ("<instrument>", a + 1))
        {
            const size_t end = xml.find ("</instrument>", a);
            Instrument inst;
            inst.name = unescape (tagValue (xml, "name", a, end));
            const auto volume = tagValue (xml, "volume", a, end);
            // A missing number takes a default, but text that is present and not a number makes
            // stof throw.
            inst.volume = volume.empty() ? 1.0f : std::stof (volume);

            // The check against end keeps the layers of the following instrument out of this one.
            for (size_t l = xml.find ("<layer>", a); l != std::string::npos && l < end; l = xml.find ("<layer>", l + 1))
            {
                const size_t layerEnd = xml.find ("</layer>", l);
                const auto file = unescape (tagValue (xml, "filename", l, layerEnd));

                if (file.empty())
                    continue;

                Layer layer;
                layer.path = folder + "/" + file;
                const auto min = tagValue (xml, "min", l, layerEnd), max = tagValue (xml, "max", l, layerEnd);
                const auto gain = tagValue (xml, "gain", l, layerEnd);
                layer.min = min.empty() ? 0.0f : std::stof (min);
                layer.max = max.empty() ? 1.0f : std::stof (max);
                layer.gain = gain.empty() ? 1.0f : std::stof (gain);
                inst.layers.push_back (std::move (layer));
            }

            // The older format names one sample in the instrument itself.
            if (inst.layers.empty())
            {
                const auto file = unescape (tagValue (xml, "filename", a, end));

                if (! file.empty())
                {
                    // The Layer defaults, 0 to 1 at a gain of one, let this single sample answer
                    // every velocity.
                    Layer layer;
                    layer.path = folder + "/" + file;
                    inst.layers.push_back (std::move (layer));
                }
            }

            instruments.push_back (std::move (inst));
        }

        return instruments;
    }

    // Gives nullptr for a role the kit does not have, but throws when a named instrument is
    // missing or has no layers. The pointer leads into the vector and holds only while that vector
    // is not resized.
    Instrument* find (std::vector<Instrument>& instruments, const char* name)
    {
        if (name == nullptr)
            return nullptr;

        // The exact pass runs over the whole list first, so "Kick" finds the instrument of that
        // name even when "Kick 2" stands before it.
        for (auto& inst : instruments)
            if (inst.name == name && ! inst.layers.empty())
                return &inst;

        for (auto& inst : instruments)
            if (inst.name.rfind (name, 0) == 0 && ! inst.layers.empty())
                return &inst;

        throw std::runtime_error (std::string ("no instrument ") + name);
    }

    // The layer a velocity plays (Hydrogen's rule: min <= v <= max, else the nearest).
    Layer& layerFor (Instrument& inst, float velocity)
    {
        // Needs at least one layer, which find ensures.
        Layer* best = &inst.layers.front();
        float bestDistance = 1e9f;

        for (auto& layer : inst.layers)
        {
            // The distance is zero inside the range. With layers 0 to 0.5 and 0.6 to 1, a velocity
            // of 0.57 is 0.07 from the first and 0.03 from the second, so the second plays. Where
            // ranges overlap, the strict comparison below keeps the earlier layer.
            const float d = velocity < layer.min ? layer.min - velocity : (velocity > layer.max ? velocity - layer.max : 0.0f);
            if (d < bestDistance)
            {
                bestDistance = d;
                best = &layer;
            }
        }

        // Decoding on first use means that only layers a sequence has played hold samples;
        // bassLine relies on this when it measures the kick.
        if (best->samples.empty())
        {
            best->samples = decode (best->path);
            float peak = 0.0f;
            for (float x : best->samples)
                peak = std::max (peak, std::abs (x));
            best->onset = 0;
            // The bound stops at the last sample. In a silent sample the peak is 0, nothing is
            // below the limit and the onset stays 0.
            while (best->onset + 1 < (int) best->samples.size() && std::abs (best->samples[(size_t) best->onset]) < 0.02f * peak)
                ++best->onset;
        }

        return *best;
    }

    /** Mixes hits into a mono track; a new hit of an instrument chokes its last one
        with a 5 ms fade, as a drum machine's voice does.
    */
    struct Track
    {
        std::vector<float> audio;
        // The end is one past the last sample, and the start is where the sample begins, not its
        // onset.
        std::map<const Instrument*, std::pair<int64_t, int64_t>> voices;    // start, end of the last hit
        Random random;

        // The length is fixed here; whatever would sound past the end is cut off.
        explicit Track (double seconds) : audio ((size_t) (seconds * kRate), 0.0f) {}

        // Returns the hit's first sample (its placement plus the sample's own lead-in).
        int64_t hit (Instrument& inst, int64_t at, float velocity, float scale = 1.0f)
        {
            const Layer& layer = layerFor (inst, velocity);
            const float gain = velocity * layer.gain * inst.volume * scale;

            // An instrument's first hit creates the pair { 0, 0 }, so the choke below is skipped
            // and lastLayer is not read before it is set.
            auto& voice = voices[&inst];
            const int64_t fade = (int64_t) (0.005 * kRate);

            // The choke: the old hit's remainder fades out (subtracted, since the mix
            // holds it already).
            if (voice.second > at)
            {
                const Layer* old = lastLayer[&inst];
                const float oldGain = lastGain[&inst];
                // Hits of one instrument must come in time order, since the index into the old
                // sample counts from the earlier start.
                for (int64_t t = at; t < voice.second && t < (int64_t) audio.size(); ++t)
                {
                    // keep falls from 1 to 0 over the fade. Halfway through it is 0.5, so half of
                    // the old hit is taken out again; after the fade all of it is, which leaves
                    // silence from that voice.
                    const float keep = t - at < fade ? 1.0f - (float) (t - at) / (float) fade : 0.0f;
                    audio[(size_t) t] -= (1.0f - keep) * oldGain * old->samples[(size_t) (t - voice.first)];
                }
            }

            for (size_t i = 0; i < layer.samples.size() && at + (int64_t) i < (int64_t) audio.size(); ++i)
                audio[(size_t) at + i] += gain * layer.samples[i];

            voice = { at, at + (int64_t) layer.samples.size() };
            // Layer and gain are kept so that the next choke can subtract exactly what was added
            // here. The pointer stays good because the layers do not change after loading.
            lastLayer[&inst] = &layer;
            lastGain[&inst] = gain;
            return at + layer.onset;
        }

        std::map<const Instrument*, const Layer*> lastLayer;
        std::map<const Instrument*, float> lastGain;
    };

    // The role pointers lead into this object's own instruments. Moving a Kit keeps them valid, as
    // the vector's buffer moves along, but a copy would still point into the original.
    struct Kit
    {
        std::vector<Instrument> instruments;
        Instrument *kick, *snare, *hat, *crash, *tomHigh, *tomMid, *floorTom;
    };

    Kit openKit (const KitRoles& roles, const std::string& kitFolder)
    {
        Kit kit;
        kit.instruments = loadKit (kitFolder + "/" + roles.kit);
        auto& list = kit.instruments;
        kit.kick = find (list, roles.kick);
        kit.snare = find (list, roles.snare);
        kit.hat = find (list, roles.hat);
        kit.crash = find (list, roles.crash);
        kit.tomHigh = find (list, roles.tomHigh);
        kit.tomMid = find (list, roles.tomMid);
        kit.floorTom = find (list, roles.floorTom);
        return kit;
    }

    struct Grid
    {
        double bpm;
        int64_t start;

        int64_t at (int bar, int step) const noexcept
        {
            // A bar has 16 steps of 15 / bpm seconds each: 0.125 s at 120 BPM, so bar 1, step 4
            // lies 2.5 s after start. Counting from start each time keeps rounding errors from
            // adding up.
            return start + (int64_t) std::llround (((double) bar * 16.0 + step) * 15.0 / bpm * kRate);
        }

        int64_t end (int bars) const noexcept { return at (bars, 0); }
    };

    // Shifts a position by up to 3 ms either way, using one draw.
    int64_t humanised (Random& random, int64_t t) noexcept
    {
        return t + (int64_t) std::llround (random.between (-0.003, 0.003) * kRate);
    }

    float velocity (Random& random, double low = 0.55, double high = 1.0) noexcept
    {
        return (float) random.between (low, high);
    }

    // A hit near `placed` at a velocity from [low, high). The velocity is drawn before the
    // timing, one statement each: as two arguments of one call their order would be the
    // compiler's choice, and GCC and clang would render different sequences from one seed.
    int64_t play (Track& track, Instrument& inst, int64_t placed, double low = 0.55, double high = 1.0, float scale = 1.0f)
    {
        const auto v = velocity (track.random, low, high);
        const auto at = humanised (track.random, placed);
        return track.hit (inst, at, v, scale);
    }

    // Four on the floor, syncopated 16ths at 120 BPM, double kicks a 16th apart at 170.
    void kickTrack (Track& track, Kit& kit, Rendered& out, float scale)
    {
        const int syncopated[] = { 0, 3, 6, 8, 10, 11, 14 };
        const int doubles[] = { 0, 1, 4, 8, 9, 12, 14, 15 };
        // The lead of 0.1 s keeps the first hit from landing before the track when its timing is
        // moved early.
        Grid grid { 120.0, (int64_t) (0.1 * kRate) };

        for (int bar = 0; bar < 8; ++bar)
            for (int step = 0; step < 16; step += 4)
                out.kicks.push_back (play (track, *kit.kick, grid.at (bar, step), 0.55, 1.0, scale));

        // Eight bars are played but the next part starts after nine, so a bar of rest separates
        // the patterns and lets the last kick ring out.
        grid.start = grid.end (9);
        for (int bar = 0; bar < 8; ++bar)
            for (int step : syncopated)
                out.kicks.push_back (play (track, *kit.kick, grid.at (bar, step), 0.55, 1.0, scale));

        // At 170 BPM a 16th lasts about 88 ms, the closest spacing of kicks here. This part ends
        // near 47.4 s, inside the 50 s track that render makes.
        Grid fast { 170.0, grid.end (9) };
        for (int bar = 0; bar < 8; ++bar)
            for (int step : doubles)
                out.kicks.push_back (play (track, *kit.kick, fast.at (bar, step), 0.55, 1.0, scale));
    }

    // Sixteen bars at 120 BPM: kick, snare on two and four, 8th hats, a crash every four
    // bars and a tom fill down to the floor tom in every second bar.
    void drumBus (Track& track, Kit& kit, Rendered& out, Grid grid)
    {
        const int kicks[] = { 0, 3, 8, 10 };

        for (int bar = 0; bar < 16; ++bar)
        {
            const bool fill = bar % 2 == 1;

            // A fill bar keeps only the kick on step 0 and the snare on step 4, and its hats stop
            // before step 8, leaving the second half to the toms. Over 16 bars this gives 40 kicks
            // and 88 snare and tom hits.
            for (int step : kicks)
                if (! fill || step == 0)
                    out.kicks.push_back (play (track, *kit.kick, grid.at (bar, step)));

            for (int step : { 4, 12 })
                if (! fill || step == 4)
                {
                    out.others.push_back ({ play (track, *kit.snare, grid.at (bar, step), 0.7, 1.0), "snare" });
                    ++out.tomAndSnareHits;
                }

            for (int step = 0; step < (fill ? 8 : 16); step += 2)
                out.others.push_back ({ play (track, *kit.hat, grid.at (bar, step), 0.4, 0.8), "hat" });

            if (bar % 4 == 0)
                out.others.push_back ({ play (track, *kit.crash, grid.at (bar, 0), 0.7, 1.0), "crash" });

            if (fill)
            {
                Instrument* fillOrder[] = { kit.tomHigh, kit.tomHigh, kit.tomMid, kit.tomMid,
                                            kit.floorTom, kit.floorTom, kit.floorTom, kit.floorTom };

                for (int i = 0; i < 8; ++i)
                {
                    Instrument* tom = fillOrder[i] != nullptr ? fillOrder[i] : kit.snare;
                    const char* part = fillOrder[i] == nullptr ? "snare" : (i < 2 ? "high tom" : (i < 4 ? "mid tom" : "floor tom"));
                    out.others.push_back ({ play (track, *tom, grid.at (bar, 8 + i), 0.6, 1.0), part });
                    ++out.tomAndSnareHits;
                }
            }
        }
    }

    // A bass line as loud as the kick: notes on 8ths, not on every kick, 40-120 Hz,
    // a sine with two harmonics and a 15-30 ms attack.
    void bassLine (Track& track, Kit& kit, Rendered& out, Grid grid)
    {
        const double notes[] = { 41.2, 49.0, 55.0, 61.7, 73.4, 82.4, 98.0, 110.0 };
        // As loud as the kick: the bass's RMS equals the kick's over its first 100 ms at the
        // sequence's mean velocity (the loudest layer's sample).
        double kickRms = 0.0;
        // Only layers already decoded count, so drumBus has to run first; without a played kick
        // the amplitude would be 0 and the bass silent.
        for (const auto& layer : kit.kick->layers)
            if (! layer.samples.empty())
            {
                const size_t n = std::min (layer.samples.size(), (size_t) (0.1 * kRate));
                double sum = 0.0;
                for (size_t i = 0; i < n; ++i)
                    sum += (double) layer.samples[i] * layer.samples[i];
                // The sum is divided by the full 100 ms even when the sample is shorter, as if
                // silence followed it. The 0.775 is the mean of the velocity range 0.55 to 1.0.
                kickRms = std::max (kickRms, std::sqrt (sum / (double) (0.1 * kRate)) * layer.gain * kit.kick->volume * 0.775);
            }

        // The bass's waveform has an RMS of 0.775 at amplitude one; its envelope averages about 0.85.
        const double amplitude = kickRms / (0.775 * 0.85);

        // A generator of its own makes the timing and pitch of the bass the same for every kit,
        // however many draws the drums used; only the level follows the kick.
        Random random;
        random.state = 0x9e3779b97f4a7c15ull;

        for (int bar = 0; bar < 16; ++bar)
            for (int step = 0; step < 16; step += 2)
            {
                // About one 8th in five stays empty, and an empty one uses up a single draw.
                if (random.next() < 0.2)
                    continue;

                const double f = notes[(int) (random.next() * 8.0) % 8];
                const int64_t at = humanised (random, grid.at (bar, step));
                const auto attack = random.between (0.015, 0.030) * kRate;
                // An 8th lasts 0.25 s at 120 BPM, so a note holds for 0.2 to 0.4 s and may overlap
                // the next; bass notes add up and do not choke.
                const auto length = (double) (grid.at (0, 2) - grid.at (0, 0)) * random.between (0.8, 1.6);
                const auto release = 0.02 * kRate;
                ++out.bassNotes;
                out.others.push_back ({ at, "bass" });

                for (int64_t i = 0; i < (int64_t) (length + release) && at + i < (int64_t) track.audio.size(); ++i)
                {
                    const double t = (double) i;
                    // A raised cosine brings the level from 0 to 1, the held part sinks by less
                    // than 0.3, and the release runs from 0.7 down to 0 in a straight line over 20
                    // ms.
                    const double env = t < attack ? 0.5 - 0.5 * std::cos (3.14159265358979 * t / attack)
                                                  : (t < length ? 1.0 - 0.3 * (t - attack) / length : 0.7 * (1.0 - (t - length) / release));
                    const double w = 6.283185307179586 * f * t / kRate;
                    const double x = std::sin (w) + 0.4 * std::sin (2.0 * w) + 0.2 * std::sin (3.0 * w);
                    track.audio[(size_t) (at + i)] += (float) (amplitude * env * x);
                }
            }
    }
}

Rendered render (const KitRoles& roles, Sequence sequence, const std::string& kitFolder)
{
    Kit kit = openKit (roles, kitFolder);
    Rendered out;

    if (sequence == Sequence::kickTrack || sequence == Sequence::kickTrack20dBDown || sequence == Sequence::kickTrack30dBDown)
    {
        Track track (50.0);
        // 0.1 is -20 dB and 0.0316228 is -30 dB. The scale touches the gain alone, not the
        // velocity that picks the layer, so all three kick tracks have the same hits at the same
        // positions.
        const float scale = sequence == Sequence::kickTrack ? 1.0f : (sequence == Sequence::kickTrack20dBDown ? 0.1f : 0.0316228f);
        kickTrack (track, kit, out, scale);
        out.audio = std::move (track.audio);
        return out;
    }

    // The sixteen bars end at 32.1 s, which leaves almost two seconds for the last hits to ring.
    Track track (34.0);
    const Grid grid { 120.0, (int64_t) (0.1 * kRate) };
    // The drums come before the bass because the bass takes its level from the kick layers played
    // here.
    drumBus (track, kit, out, grid);

    if (sequence == Sequence::busWithBass)
        bassLine (track, kit, out, grid);

    out.audio = std::move (track.audio);
    return out;
}

namespace
{
    // Where each duck starts, in the sidechain's time: the engine drives a constant main
    // signal with no smoothing, and a restart is where the gain falls to the curve's 0.
    std::vector<int64_t> duckStarts (const std::vector<float>& sidechain, const DuckSettings& settings)
    {
        DuckingEngine engine;
        engine.prepare (kRate);
        // The kick detector's output runs late by its look-ahead, which is taken off again below
        // so that starts compare directly with positions in the sidechain.
        const int latency = settings.detector == DetectorKind::kick ? kickLookAheadSamples (kRate) : 0;

        float table[kCurveTableEntries];
        // A straight ramp from exactly 0 up to 1, so the gain touches 0 only at the beginning of a
        // duck.
        for (int i = 0; i < kCurveTableEntries; ++i)
            table[i] = (float) i / (float) (kCurveTableEntries - 1);

        constexpr int blockSize = 512;
        std::vector<float> left (blockSize), right (blockSize);
        std::vector<int64_t> starts;
        float previous = 0.0f;            // the look-ahead starts from silence
        const DuckTransport transport {};

        for (size_t base = 0; base < sidechain.size(); base += blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, sidechain.size() - base);
            // The engine writes its output over these buffers, so they are set to one again for
            // each block; what comes back is then the gain itself.
            std::fill (left.begin(), left.end(), 1.0f);
            std::fill (right.begin(), right.end(), 1.0f);
            const DuckBlock block { left.data(), right.data(), sidechain.data() + base, sidechain.data() + base, n, table };
            engine.process (block, settings, transport, false);

            for (int k = 0; k < n; ++k)
            {
                // Comparing with exactly 0 works only while the settings leave the gain
                // unsmoothed, as score makes them. previous lives across blocks, so a duck lasting
                // over a block border is not counted twice.
                if (left[(size_t) k] == 0.0f && previous > 0.0f)
                    starts.push_back ((int64_t) base + k - latency);

                previous = left[(size_t) k];
            }
        }

        return starts;
    }
}

Score score (const Rendered& rendered, Sequence sequence, DetectorKind detector)
{
    DuckSettings settings;
    settings.detector = detector;
    // Coefficients of one switch the smoothing off, which duckStarts needs to see the curve's
    // exact 0.
    settings.attackCoeff = settings.smoothCoeff = 1.0f;
    settings.duckGapSamples = (int64_t) ((double) settings.minGapMs * 0.001 * kRate);
    // At 40 ms a duck is over well before the next kick, even at the 88 ms spacing of the fast
    // pattern, so the gain can fall to 0 afresh.
    settings.duckLength = 0.04 * kRate;

    if (sequence == Sequence::kickTrack20dBDown || sequence == Sequence::kickTrack30dBDown)
        settings.thresholdDb = -50.0f;

    const auto starts = duckStarts (rendered.audio, settings);
    // A kick at 1000 ms accepts a start from 990 to 1030 ms, both ends included.
    const int64_t early = (int64_t) (0.010 * kRate), late = (int64_t) (0.030 * kRate);

    Score s;
    s.kicks = (int) rendered.kicks.size();
    // The hits that could wrongly trigger a duck: bass notes with the bass, toms and snares on the
    // drum bus. A plain kick track has none, so its kicks are the count.
    s.othersHit = sequence == Sequence::busWithBass ? rendered.bassNotes
                : (sequence == Sequence::drumBus ? rendered.tomAndSnareHits : s.kicks);

    std::vector<bool> used (starts.size(), false);
    std::vector<double> delays;
    size_t first = 0;

    // Walks both lists once, which relies on kicks and starts being in ascending order. A start
    // serves one kick at most.
    for (const int64_t kick : rendered.kicks)
    {
        // Starts passed over here stay unused and end up among the false triggers, as does a
        // second start within one kick's window.
        while (first < starts.size() && starts[first] < kick - early)
            ++first;

        if (first < starts.size() && starts[first] <= kick + late)
        {
            used[first] = true;
            delays.push_back ((double) (starts[first] - kick) * 1000.0 / kRate);
            ++s.caught;
            ++first;
        }
        else
            s.missed.push_back (kick);
    }

    for (size_t i = 0; i < starts.size(); ++i)
        if (! used[i])
            s.falseAt.push_back (starts[i]);

    s.falseTriggers = (int) s.falseAt.size();

    // With no kick caught, the delay figures keep their initial values.
    if (! delays.empty())
    {
        std::vector<double> sorted = delays;
        std::sort (sorted.begin(), sorted.end());
        // For an even count this takes the upper of the two middle values. The median keeps the
        // sign while the maximum uses the size: delays of -4, 1 and 2 ms give 1 and 4.
        s.medianDelayMs = sorted[sorted.size() / 2];
        for (double d : delays)
            s.maxDelayMs = std::max (s.maxDelayMs, std::abs (d));
    }

    return s;
}

} // namespace quillfen::drums
