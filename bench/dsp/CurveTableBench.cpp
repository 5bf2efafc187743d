#include "dsp/color_aa/Curves.h"
#include "dsp/saturation/CurveTable.h"

#include <benchmark/benchmark.h>

namespace
{

namespace aa = vemo::dsp::color_aa;
using vemo::dsp::saturation::CurveTable;

// Building all three drive tables, as the first prepare of a process does.
void tableConstruction(benchmark::State& state)
{
    for (auto _ : state)
    {
        const CurveTable tape(aa::tapeCurve, aa::tapeSlope);
        const CurveTable tube(aa::tubeCurve, aa::tubeSlope);
        const CurveTable sat(aa::satCurve, aa::satSlope);
        benchmark::DoNotOptimize(tape.momentTree[1]);
        benchmark::DoNotOptimize(tube.momentTree[1]);
        benchmark::DoNotOptimize(sat.momentTree[1]);
    }
}
BENCHMARK(tableConstruction)->Unit(benchmark::kMillisecond);

} // namespace
