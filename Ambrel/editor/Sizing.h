#pragma once

namespace vemo::sizing
{

// The page asks for a stage of fixed proportions; the window keeps them, within
// these width limits, and opens at the default width.
constexpr int minWidth = 648;
constexpr int maxWidth = 1944;
constexpr int defaultWidth = 864; // VEMO_UI_DEFAULT_W
constexpr double defaultStageWidth = 1551.0;
constexpr double defaultStageHeight = 1226.0;

struct Size
{
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct StageLayout
{
    double aspect = 0.0; // width / height
    Size minimum;
    Size maximum;
    Size size; // the window's new size
};

// The stage-size rule: proportions from a stage of w × h (a height below 1
// counts as 1), limits from the width limits, and a new size from the
// current width (limited; the default width when below 1). Heights are
// never below 1.
StageLayout stageLayout(double stageWidth, double stageHeight, int currentWidth);

// The window-width rule: the requested width, cut to an integer and limited,
// with the height the proportions give.
Size windowSize(double requestedWidth, double aspect);

} // namespace vemo::sizing
