#pragma once

#include "../curve/CurveModel.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

class QuillfenSidechain;

/** Undo and redo of the curve edits made in the editor.

    The curve is not a host parameter, so no host can undo it; this history lives
    with the processor (message thread only) so that it outlives the editor window,
    and it is never saved with the state. Each entry is a whole installed curve.

    It follows the processor's install counter: an install it did not see (a
    program change or a state restore, from whatever thread) ends the history,
    since undoing past it would mix a curve of one program or project with the
    parameters of another.
*/
class CurveHistory
{
public:
    using Points = std::vector<quillfen::CurvePoint>;

    static constexpr std::size_t kMaxSteps = 100;

    /** After an install of the editor's own: before and versionBefore are the curve
        and counter just before it, after and versionAfter just after. Opens a new
        step (dropping what could be redone) when opensStep holds and the curve
        changed; returns whether it did.
    */
    bool recordInstall (const Points& before, int versionBefore, const Points& after, int versionAfter, bool opensStep);

    /** Takes the curve an undo (or redo) installs and moves current, the curve it
        replaces, to the other side; empty when there is nothing to take. Call
        installed() with the counters of the install that follows.
    */
    std::optional<Points> takeUndo (Points current, int version);
    std::optional<Points> takeRedo (Points current, int version);
    void installed (int versionBefore, int versionAfter);

    bool canUndo (int version) const noexcept { return version == knownVersion && ! undoSteps.empty(); }
    bool canRedo (int version) const noexcept { return version == knownVersion && ! redoSteps.empty(); }

private:
    /** Forgets everything when someone else installed since the history last looked. */
    void follow (int version);

    std::deque<Points> undoSteps, redoSteps;
    int knownVersion = -1;
};

/** The editor's ways into the history: each installs through setCurvePoints and
    keeps the history in step. Message thread only.
*/
namespace curveedits
{
    /** Installs points as one undo step (a click, a paste). */
    void install (QuillfenSidechain& processor, std::vector<quillfen::CurvePoint> points);

    /** Installs points; opens a step only when opensStep holds (the first change of
        a drag), otherwise continues the open one. Returns whether a step opened.
    */
    bool install (QuillfenSidechain& processor, std::vector<quillfen::CurvePoint> points, bool opensStep);

    bool undo (QuillfenSidechain& processor);
    bool redo (QuillfenSidechain& processor);
}
