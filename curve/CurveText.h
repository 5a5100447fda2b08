#pragma once

#include "CurveModel.h"

#include <string>
#include <vector>

namespace quillfen
{

/** The saved form of a curve: every point as "x,y;" with four decimals and a "."
    whatever the process locale, e.g. "0.0000,0.0000;1.0000,1.0000;".
*/
std::string formatCurveText (const std::vector<CurvePoint>& points);

/** Reads curve text back. Pieces between ";" without a "," are skipped; each number
    is read as the C library's atof would in the "C" locale (leading blanks skipped,
    the longest numeric prefix taken, 0 when there is none). The list is returned
    as written, not normalised.
*/
std::vector<CurvePoint> parseCurveText (const std::string& text);

/** Whether text is curve text and nothing else, as a paste needs it: two or more
    "x,y" pairs of plain decimal numbers, each closed by ";" (the last one may omit
    it), with blanks allowed around numbers and around the whole. A restore reads
    any text; a paste must not turn a stray word on the clipboard into a curve.
*/
bool readsAsCurveText (const std::string& text);

} // namespace quillfen
