#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace vemo::host
{

// The block sizes a render hands the plug-in, one after another: a fixed
// size, a list that repeats ("1,7,64,8192,333"), or sizes drawn from a seed
// between 1 and a largest size, spread evenly over the octaves so that single
// samples and full blocks are both common. A DAW varies its blocks the same
// way around loop points, automation and tempo changes.
class BlockPattern
{
  public:
    // One size, every block.
    explicit BlockPattern(int fixedSize);

    // "N,N,..." or "random:SEED"; `largest` bounds the random sizes. Throws a
    // usage error naming the option for anything else.
    static BlockPattern parse(const juce::String& text, int largest);

    // The size of the next block.
    int next();

    // The largest block it can ever give: what the plug-in is prepared for.
    int largest() const noexcept { return maximum; }

  private:
    BlockPattern() = default;

    std::vector<int> sizes;
    std::size_t position = 0;
    bool random = false;
    juce::Random generator;
    int maximum = 1;
};

} // namespace vemo::host
