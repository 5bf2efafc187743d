#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace peers
{

// The one input every plug-in gets: three steady partials whose sum peaks
// just under full scale, so every saturator is driven into its curve and none
// can take a shortcut for silence. The right channel carries the same partials
// at other phases, so the two channels differ; a mono plug-in gets the left.
class Programme
{
  public:
    // `signal` picks another input for the level sweep: "silence" (digital
    // silence), "sine" (997 Hz at -6 dBFS), "noise:PEAK" (uniform noise of that
    // linear peak from a fixed seed, the channels different), or "programme".
    Programme(double sampleRate, std::size_t frames, const std::string& signal = "programme");

    std::size_t frames() const { return length; }
    // Writable only because LV2 connects ports with plain pointers; see intact().
    float* channel(std::size_t index) { return index % 2 == 0 ? left.data() : right.data(); }
    float peak() const;

    // A plug-in that writes into its input would change what the next one hears.
    bool intact() const;
    void restore();

  private:
    std::size_t length;
    std::vector<float> left;
    std::vector<float> right;
    std::vector<float> pristineLeft;
    std::vector<float> pristineRight;
};

} // namespace peers
