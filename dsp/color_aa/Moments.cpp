/*
 * Defines the out-of-line moment query: it looks up the mode's table and runs the inline
 * implementation against it.
 */
#include "dsp/color_aa/Moments.h"

#include "dsp/color_aa/MomentsInline.h"
#include "dsp/color_aa/Table.h"

namespace vemo::dsp::color_aa
{

std::array<double, 4> moments(double x0, double x1, int mode,
                              saturation::CurveTable::MomentCache& cache) noexcept
{
    return detail::momentsIn(table(mode), x0, x1, mode, cache);
}

} // namespace vemo::dsp::color_aa
