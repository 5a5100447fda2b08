// Scores both sidechain detectors on drum sequences built from Hydrogen's drum kits
// and prints one table per detector: kicks caught, false triggers and the onset delay
// per kit and sequence, and the totals of the development and the check kits.
//
//   quillfen-drum-bench [--kits FOLDER] [--kit NAME]... [--detector kick|peak] [--why]
//
// --why adds a line under each row: the false triggers by the hit that caused them and
// the missed kicks by what played with them.

#include "DrumBench.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace quillfen;
using namespace quillfen::drums;

namespace
{
    // Running result of one sequence over a group's kits. The counts are summed, so a kit weighs
    // by its hits: 90 of 100 and 10 of 10 kicks give 100 of 110, about 90.9 %, not the 95 % mean
    // of the two. The delays keep the worst kit's value.
    struct Total
    {
        int kicks = 0, caught = 0, falseTriggers = 0, others = 0;
        double worstMedian = 0.0, worstMax = 0.0;

        void add (const Score& s)
        {
            kicks += s.kicks;
            caught += s.caught;
            falseTriggers += s.falseTriggers;
            others += s.othersHit;
            // Compared by size, so a median of -1.5 ms outranks one of 1.0 ms and the total row
            // shows it without its sign.
            worstMedian = std::max (worstMedian, std::abs (s.medianDelayMs));
            worstMax = std::max (worstMax, s.maxDelayMs);
        }
    };

    // Times are in samples at kRate; the cast drops the fraction, so 2.5 ms (110.25 samples)
    // becomes 110.
    constexpr int64_t ms (double t) noexcept { return (int64_t) (t * 0.001 * kRate); }

    // A false trigger's cause: the other hit nearest it that began up to 30 ms before it
    // or 10 ms after; else a kick up to 200 ms before (a second trigger on its ring).
    std::string causeOfFalse (const Rendered& r, int64_t t)
    {
        const char* part = nullptr;
        // One second is far wider than the window below, so the first hit inside the window is
        // accepted and later ones must be strictly nearer. For a trigger at 10000, a hit at 9000
        // is taken first, then replaced by one at 10200.
        int64_t best = ms (1000.0);

        for (const auto& [at, name] : r.others)
            if (at >= t - ms (30.0) && at <= t + ms (10.0) && std::abs (t - at) < best)
            {
                best = std::abs (t - at);
                part = name;
            }

        if (part != nullptr)
            return part;

        // Reached when no other part qualifies, so a snare 25 ms before the trigger takes the
        // blame even if a kick is nearer.
        for (const int64_t k : r.kicks)
            if (k <= t && k >= t - ms (200.0))
                return "kick's ring";

        return "nothing";
    }

    // A missed kick's company: another hit within 10 ms, else a kick up to 150 ms before.
    std::string causeOfMiss (const Rendered& r, int64_t kick)
    {
        // The first match in the order of the list names the cause, not the nearest one, so a kick
        // with two companions is still tallied once.
        for (const auto& [at, name] : r.others)
            if (std::abs (at - kick) <= ms (10.0))
                return std::string ("with ") + name;

        // The list holds the missed kick too; the strict comparison keeps it from being its own
        // predecessor.
        for (const int64_t k : r.kicks)
            if (k < kick && k >= kick - ms (150.0))
                return "second of a pair";

        return "alone";
    }

    // A cause seen for the first time is created with a count of 0 before the increment.
    void tally (std::map<std::string, int>& counts, const std::string& cause) { ++counts[cause]; }

    void printCauses (const char* what, const std::map<std::string, int>& counts)
    {
        if (counts.empty())
            return;

        std::printf ("|  %s:", what);
        for (const auto& [cause, count] : counts)
            std::printf (" %s %d,", cause.c_str(), count);
        std::printf ("\n");
    }

    // Kit rows and total rows share this layout. The percentages are worked out from the counts, 0
    // when there is nothing to divide by. The label goes right before the median: "<=" marks a
    // total, where the number is the largest of the kits' medians, not a median itself.
    void printRow (const char* kit, const char* sequence, int kicks, int caught, int falseTriggers, int others,
                   double median, double max, const char* medianLabel)
    {
        std::printf ("| %-22s | %-12s | %5d | %6.1f %% | %4d | %6.1f %% | %s%6.2f | %6.2f |\n", kit, sequence, kicks,
                     kicks > 0 ? 100.0 * caught / kicks : 0.0, falseTriggers, others > 0 ? 100.0 * falseTriggers / others : 0.0,
                     medianLabel, median, max);
    }
}

int main (int argc, char** argv)
{
    std::string folder = kDefaultKitFolder;
    std::vector<std::string> only;
    std::vector<DetectorKind> detectors { DetectorKind::kick, DetectorKind::peak };
    bool why = false;

    for (int i = 1; i < argc; ++i)
    {
        // An option that needs a value but stands last fails its i + 1 test, falls through to the
        // usage text and ends with 2.
        if (std::strcmp (argv[i], "--kits") == 0 && i + 1 < argc)
            folder = argv[++i];
        else if (std::strcmp (argv[i], "--kit") == 0 && i + 1 < argc)
            only.push_back (argv[++i]);
        else if (std::strcmp (argv[i], "--detector") == 0 && i + 1 < argc)
            detectors = { std::strcmp (argv[++i], "peak") == 0 ? DetectorKind::peak : DetectorKind::kick };
        else if (std::strcmp (argv[i], "--why") == 0)
            why = true;
        else
        {
            std::fprintf (stderr, "usage: %s [--kits FOLDER] [--kit NAME]... [--detector kick|peak] [--why]\n", argv[0]);
            return 2;
        }
    }

    for (const DetectorKind detector : detectors)
    {
        std::printf ("\n%s detector (false triggers: per kick on the kick tracks, per tom and snare hit on the bus,"
                     " per bass note with the bass)\n\n", detector == DetectorKind::kick ? "Kick" : "Peak");
        std::printf ("| kit                    | sequence     | kicks |  caught  | false | false %% | median ms | max ms |\n");
        std::printf ("|---|---|---:|---:|---:|---:|---:|---:|\n");

        // Two passes over the kits, so each group's rows are followed by its own totals.
        for (const bool development : { true, false })
        {
            // One slot per entry of kSequences, by index. The 5 here and in the two loops below
            // must follow the length of that array.
            Total totals[5];

            for (int k = 0; k < kNumKits; ++k)
            {
                const KitRoles& kit = kKits[k];

                if (kit.development != development)
                    continue;

                // Kit names are compared whole and case counts; an empty list means every kit.
                if (! only.empty() && std::find (only.begin(), only.end(), kit.kit) == only.end())
                    continue;

                for (int q = 0; q < 5; ++q)
                {
                    // Caught per sequence, so a kit whose files are absent gets an error row in
                    // place of each result and the run goes on. The totals are added after render
                    // and score have succeeded, so a failed row adds nothing to them.
                    try
                    {
                        const Sequence sequence = kSequences[q];
                        const auto rendered = render (kit, sequence, folder);
                        const auto s = score (rendered, sequence, detector);
                        totals[q].add (s);
                        printRow (kit.kit, nameOf (sequence), s.kicks, s.caught, s.falseTriggers, s.othersHit,
                                  s.medianDelayMs, s.maxDelayMs, "   ");

                        if (why)
                        {
                            std::map<std::string, int> falseCauses, missCauses;
                            for (const int64_t t : s.falseAt)
                                tally (falseCauses, causeOfFalse (rendered, t));
                            for (const int64_t k : s.missed)
                                tally (missCauses, causeOfMiss (rendered, k));
                            printCauses ("false", falseCauses);
                            printCauses ("missed", missCauses);
                        }
                    }
                    catch (const std::exception& e)
                    {
                        std::printf ("| %-22s | %-12s | %s |\n", kit.kit, nameOf (kSequences[q]), e.what());
                    }
                }
            }

            // A sequence without kicks, because the group was filtered out or its kits failed,
            // gets no total row.
            for (int q = 0; q < 5; ++q)
                if (totals[q].kicks > 0)
                    printRow (development ? "ALL development kits" : "ALL check kits", nameOf (kSequences[q]),
                              totals[q].kicks, totals[q].caught, totals[q].falseTriggers, totals[q].others,
                              totals[q].worstMedian, totals[q].worstMax, "<=");
        }
    }

    return 0;
}
