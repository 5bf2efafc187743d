#include "editor/Sizing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vemo::sizing
{
namespace
{

int heightFor(int width, double aspect)
{
    if (!(aspect > 0.0) || !std::isfinite(aspect))
        return width;
    // A window is never less than one pixel high, however flat the stage.
    return std::max(1, static_cast<int>(std::lround(width / aspect)));
}

// Any number to a width inside the limits; NaN counts as the smallest.
int limitedWidth(double width)
{
    if (!(width >= minWidth))
        return minWidth;
    if (width >= maxWidth)
        return maxWidth;
    return static_cast<int>(width); // the fraction is cut off
}

} // namespace

StageLayout stageLayout(double stageWidth, double stageHeight, int currentWidth)
{
    StageLayout layout;
    const double height = std::isnan(stageHeight) ? 1.0 : std::max(stageHeight, 1.0);
    layout.aspect = stageWidth / height;
    if (!std::isfinite(layout.aspect))
        layout.aspect = 0.0;
    layout.minimum = {minWidth, heightFor(minWidth, layout.aspect)};
    layout.maximum = {maxWidth, heightFor(maxWidth, layout.aspect)};
    const int width = currentWidth >= 1 ? std::clamp(currentWidth, minWidth, maxWidth) : defaultWidth;
    layout.size = {width, heightFor(width, layout.aspect)};
    return layout;
}

Size windowSize(double requestedWidth, double aspect)
{
    const int width = limitedWidth(requestedWidth);
    return {width, heightFor(width, aspect)};
}

} // namespace vemo::sizing
