#pragma once

// The plan of a moment query through a tile's running integrals, kept apart
// from the queries themselves so that working memory can hold plans without
// pulling in the vector code.

#include "dsp/saturation/CurveTable.h"

namespace vemo::dsp::color_aa::detail
{

using Quad = saturation::CurveTable::Quad;

// Where a point's running integrals are read in a frame: the segment's
// integral polynomials, the prefix at its knot and the position in it.
struct FramePoint
{
    const double* poly = nullptr;
    const Quad* prefix = nullptr;
    double tau = 0.0;
};

// A path through a tile's running integrals: the tile, and where its ends
// are read (the start only when the cache does not hold it).
struct TilePath
{
    int centre = 0;
    double centreX = 0.0;
    bool cached = false;
    FramePoint start;
    FramePoint end;
};

} // namespace vemo::dsp::color_aa::detail
