#!/usr/bin/env bash
# Draws the signal path's frequency responses and distortion spectra as PNGs
# into this folder, from the measurements of the sound test.
#   tools/dsp-plots/plot.sh [build folder]     (default: build/dev)
# Needs gnuplot (Debian's gnuplot-nox).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/dev}
test_binary="$build/tests/dsp/test_dsp_path_sound"
[ -x "$test_binary" ] || { echo "plot.sh: build $test_binary first" >&2; exit 1; }
command -v gnuplot >/dev/null || { echo "plot.sh: gnuplot is not installed" >&2; exit 1; }

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
AMBREL_PLOT_DIR="$data" "$test_binary" --gtest_filter='Sound.MagnitudeResponse*:Sound.Aliasing*' >/dev/null
gnuplot -e "data='$data'; out='$here'" "$here/plots.gp"
echo "plot.sh: wrote $(ls "$here"/*.png | wc -l) pictures to $here"
