/*
 * Keeps undo and redo steps as whole copies of the curve's points, and puts edits, undos and redos
 * into the processor. The steps hold only while stagedTableVersion is the one last recorded here;
 * a version moved by anything else empties both stacks. Each install therefore reads the version
 * before and after setCurvePoints and hands over both.
 */
#include "CurveHistory.h"

#include "QuillfenSidechain.h"

#include <algorithm>

namespace
{
    bool samePoints (const CurveHistory::Points& a, const CurveHistory::Points& b) noexcept
    {
        return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                           [] (const quillfen::CurvePoint& p, const quillfen::CurvePoint& q) { return p.x == q.x && p.y == q.y; });
    }
}

void CurveHistory::follow (int version)
{
    // knownVersion stays as it is here; the caller records the new one once the points are
    // installed.
    if (version != knownVersion)
    {
        undoSteps.clear();
        redoSteps.clear();
    }
}

bool CurveHistory::recordInstall (const Points& before, int versionBefore, const Points& after, int versionAfter, bool opensStep)
{
    follow (versionBefore);
    knownVersion = versionAfter;

    // With the version already recorded, an install that opens no step keeps the earlier ones: A
    // to B with a step, then B to C without, and undo returns A.
    if (! opensStep || samePoints (before, after))
        return false;

    undoSteps.push_back (before);
    redoSteps.clear();

    // Past the limit the oldest step goes first.
    if (undoSteps.size() > kMaxSteps)
        undoSteps.pop_front();

    return true;
}

std::optional<CurveHistory::Points> CurveHistory::takeUndo (Points current, int version)
{
    follow (version);

    if (undoSteps.empty())
        return {};

    auto target = std::move (undoSteps.back());
    undoSteps.pop_back();
    redoSteps.push_back (std::move (current));
    return target;
}

std::optional<CurveHistory::Points> CurveHistory::takeRedo (Points current, int version)
{
    follow (version);

    if (redoSteps.empty())
        return {};

    auto target = std::move (redoSteps.back());
    redoSteps.pop_back();
    undoSteps.push_back (std::move (current));
    return target;
}

void CurveHistory::installed (int versionBefore, int versionAfter)
{
    follow (versionBefore);
    knownVersion = versionAfter;
}

namespace curveedits
{
    void install (QuillfenSidechain& processor, std::vector<quillfen::CurvePoint> points)
    {
        install (processor, std::move (points), true);
    }

    bool install (QuillfenSidechain& processor, std::vector<quillfen::CurvePoint> points, bool opensStep)
    {
        const auto before = processor.getCurvePoints();
        const auto versionBefore = processor.stagedTableVersion.load();
        processor.setCurvePoints (std::move (points));

        // Reads the points back, so the comparison uses what the processor now holds, not what was
        // passed in.
        return processor.curveHistory.recordInstall (before, versionBefore, processor.getCurvePoints(),
                                                     processor.stagedTableVersion.load(), opensStep);
    }

    namespace
    {
        using Take = std::optional<CurveHistory::Points> (CurveHistory::*) (CurveHistory::Points, int);

        bool installTaken (QuillfenSidechain& processor, Take take)
        {
            const auto versionBefore = processor.stagedTableVersion.load();
            auto target = (processor.curveHistory.*take) (processor.getCurvePoints(), versionBefore);

            if (! target.has_value())
                return false;

            processor.setCurvePoints (std::move (*target));
            // If the install moved the version from 7 to 8, this records 8; left at 7, the next
            // undo or redo would find a mismatch and clear both stacks.
            processor.curveHistory.installed (versionBefore, processor.stagedTableVersion.load());
            return true;
        }
    }

    bool undo (QuillfenSidechain& processor) { return installTaken (processor, &CurveHistory::takeUndo); }
    bool redo (QuillfenSidechain& processor) { return installTaken (processor, &CurveHistory::takeRedo); }
}
