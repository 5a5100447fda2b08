/*
 * Tests undo and redo of curve edits on a bare processor. Edits go in through curveedits::install,
 * which records a step, while setCurvePoints, program changes and restores go round it and must
 * leave nothing to undo or redo. Curves are compared through their text form.
 */
#include "support/ProcessorHarness.h"

#include "curve/CurveShapes.h"
#include "curve/CurveText.h"

#include <gtest/gtest.h>

#include <functional>

using quillfen::CurvePoint;
using namespace quillfen::test;

namespace
{

// A two-point curve from x = 0 to x = 1, so that two heights are enough to tell one edit from
// another.
std::vector<CurvePoint> line (float y0, float y1) { return { { 0.0f, y0 }, { 1.0f, y1 } }; }

std::string textOf (QuillfenSidechain& p) { return quillfen::formatCurveText (p.getCurvePoints()); }
std::string textOf (const std::vector<CurvePoint>& points) { return quillfen::formatCurveText (points); }

struct CurveHistoryTest : ::testing::Test
{
    // The history is asked with the processor's current stagedTableVersion, so the answer depends
    // on that version as well as on the recorded steps.
    bool canUndo() { return processor.curveHistory.canUndo (processor.stagedTableVersion.load()); }
    bool canRedo() { return processor.curveHistory.canRedo (processor.stagedTableVersion.load()); }

    QuillfenSidechain processor;
};

TEST_F (CurveHistoryTest, UndoAndRedoWalkTheEditsBothWays)
{
    const auto start = textOf (processor);
    EXPECT_FALSE (curveedits::undo (processor)) << "nothing to undo in a new instance";

    curveedits::install (processor, line (0.0f, 1.0f));
    curveedits::install (processor, line (0.2f, 0.8f));
    curveedits::install (processor, quillfen::getShapePoints (5));

    ASSERT_TRUE (curveedits::undo (processor));
    EXPECT_EQ (textOf (processor), textOf (line (0.2f, 0.8f)));
    ASSERT_TRUE (curveedits::undo (processor));
    EXPECT_EQ (textOf (processor), textOf (line (0.0f, 1.0f)));
    ASSERT_TRUE (curveedits::undo (processor));
    EXPECT_EQ (textOf (processor), start);
    EXPECT_FALSE (curveedits::undo (processor));
    EXPECT_EQ (textOf (processor), start);

    // Two of the three undone edits come back, which leaves the third still to redo; the next
    // install needs it there to have something to drop.
    ASSERT_TRUE (curveedits::redo (processor));
    ASSERT_TRUE (curveedits::redo (processor));
    EXPECT_EQ (textOf (processor), textOf (line (0.2f, 0.8f)));

    // A new edit drops what could still be redone.
    curveedits::install (processor, line (0.5f, 0.5f));
    EXPECT_FALSE (canRedo());
    EXPECT_FALSE (curveedits::redo (processor));
    ASSERT_TRUE (curveedits::undo (processor));
    EXPECT_EQ (textOf (processor), textOf (line (0.2f, 0.8f)));
}

TEST_F (CurveHistoryTest, AnInstallThatChangesNothingIsNoStep)
{
    curveedits::install (processor, line (0.0f, 1.0f));
    curveedits::install (processor, line (0.0f, 1.0f));
    curveedits::install (processor, { { 1.0f, 1.0f }, { 0.0f, 0.0f } });   // the same curve once normalised

    // One undo uses up the only step, so the second and third installs recorded none.
    ASSERT_TRUE (curveedits::undo (processor));
    EXPECT_FALSE (canUndo());
}

TEST_F (CurveHistoryTest, KeepsTheLatestHundredSteps)
{
    const auto steps = (int) CurveHistory::kMaxSteps + 20;

    // Every height differs, so no install is skipped as unchanged.
    for (int i = 1; i <= steps; ++i)
        curveedits::install (processor, line (0.0f, (float) i / (float) steps));

    int undone = 0;

    while (curveedits::undo (processor))
        ++undone;

    EXPECT_EQ (undone, (int) CurveHistory::kMaxSteps);
    EXPECT_GE (undone, 64);
    // With a limit of 100, 120 edits are made and the oldest 20 steps are dropped. A hundred undos
    // then lead back to edit 20, at height 20 / 120, and not to the initial curve.
    EXPECT_EQ (textOf (processor), textOf (line (0.0f, 20.0f / (float) steps)));
}

// A curve from a program or a restore belongs with that program's or project's
// parameters: undoing across it would mix them, so it ends the history.
TEST_F (CurveHistoryTest, AProgramChangeOrARestoreEndsTheHistory)
{
    struct Case { const char* name; std::function<void (QuillfenSidechain&)> outside; };

    QuillfenSidechain other;
    other.setCurvePoints (line (0.3f, 0.9f));
    const auto savedElsewhere = save (other);

    // Choosing the current program again counts too, although the index stays the same.
    const Case cases[] = {
        { "program change", [] (QuillfenSidechain& p) { p.setCurrentProgram (4); } },
        { "the same program again", [] (QuillfenSidechain& p) { p.setCurrentProgram (p.getCurrentProgram()); } },
        { "state restore", [&] (QuillfenSidechain& p) { p.setStateInformation (savedElsewhere.getData(), (int) savedElsewhere.getSize()); } },
        { "a direct install", [] (QuillfenSidechain& p) { p.setCurvePoints (quillfen::getShapePoints (3)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Two edits and one undo leave a step on each side, so both directions have something to
        // lose. The processor is shared by all the cases, so each one starts from the curve and
        // history the last one left.
        curveedits::install (processor, line (0.1f, 0.7f));
        curveedits::install (processor, line (0.2f, 0.6f));
        ASSERT_TRUE (curveedits::undo (processor));
        ASSERT_TRUE (canUndo() && canRedo());

        c.outside (processor);
        // Taken after the outside change, whatever curve that brought; the refused undo and redo
        // must not alter it.
        const auto installed = textOf (processor);

        EXPECT_FALSE (canUndo());
        EXPECT_FALSE (canRedo());
        EXPECT_FALSE (curveedits::undo (processor));
        EXPECT_FALSE (curveedits::redo (processor));
        EXPECT_EQ (textOf (processor), installed);

        // Edits after it are undone back to it, no further.
        curveedits::install (processor, line (0.4f, 0.4f));
        ASSERT_TRUE (curveedits::undo (processor));
        EXPECT_EQ (textOf (processor), installed);
        EXPECT_FALSE (curveedits::undo (processor));
    }
}

TEST_F (CurveHistoryTest, IsNeverPartOfTheSavedState)
{
    // Gets the final curve directly and so has no steps, while the fixture's processor reaches it
    // with steps on both sides. Equal blocks show that neither the steps nor the way there is
    // saved.
    QuillfenSidechain plain;
    plain.setCurvePoints (line (0.25f, 0.75f));

    curveedits::install (processor, line (0.0f, 1.0f));
    curveedits::install (processor, quillfen::getShapePoints (2));
    curveedits::install (processor, line (0.25f, 0.75f));
    curveedits::install (processor, line (0.5f, 0.5f));
    ASSERT_TRUE (curveedits::undo (processor));

    EXPECT_EQ (save (processor), save (plain));

    // A restored instance starts without a history.
    const auto block = save (processor);
    QuillfenSidechain restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FALSE (curveedits::undo (restored));
    EXPECT_FALSE (curveedits::redo (restored));
}

} // namespace
