#include "dsp/color_aa/Table.h"

#include "dsp/color_aa/Curves.h"

namespace vemo::dsp::color_aa
{

const saturation::CurveTable& table(int mode)
{
    static const saturation::CurveTable tape(tapeCurve, tapeSlope);
    static const saturation::CurveTable tube(tubeCurve, tubeSlope);
    static const saturation::CurveTable sat(satCurve, satSlope);
    switch (mode)
    {
    case tubeMode:
        return tube;
    case satMode:
        return sat;
    default:
        return tape;
    }
}

} // namespace vemo::dsp::color_aa
