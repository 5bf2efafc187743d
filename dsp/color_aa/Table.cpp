/*
 * Builds one curve table per drive mode from that curve and its slope, keeps them in
 * function-local statics, and returns the table for the requested mode.
 */
#include "dsp/color_aa/Table.h"

#include "dsp/Immortal.h"
#include "dsp/color_aa/Curves.h"

namespace vemo::dsp::color_aa
{

const saturation::CurveTable& table(int mode)
{
    static const Immortal<saturation::CurveTable> tape(tapeCurve, tapeSlope);
    static const Immortal<saturation::CurveTable> tube(tubeCurve, tubeSlope);
    static const Immortal<saturation::CurveTable> sat(satCurve, satSlope);
    switch (mode)
    {
    case tubeMode:
        return tube.get();
    case satMode:
        return sat.get();
    // Unknown modes get Tape, as curve() does.
    default:
        return tape.get();
    }
}

} // namespace vemo::dsp::color_aa
