#include "editor/Sizing.h"
#include "PluginFixture.h"
#include "editor/WebEditor.h"

#include <cmath>
#include <vector>

namespace
{

using vemo::sizing::Size;

class EditorSizing : public testing_support::PluginTest
{
  protected:
    Size size(const juce::Component& c) const { return {c.getWidth(), c.getHeight()}; }
};

TEST_F(EditorSizing, FreshEditorHasDefaultSizeLimitsAndRatio)
{
    vemo::WebEditor editor(*fx);
    EXPECT_EQ(size(editor), (Size{864, 683}));
    EXPECT_NEAR(editor.getAspect(), 1551.0 / 1226.0, 1e-12);
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 648);
    EXPECT_EQ(constrainer->getMinimumHeight(), 512);
    EXPECT_EQ(constrainer->getMaximumWidth(), 1944);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1537);
    EXPECT_NEAR(constrainer->getFixedAspectRatio(), 1551.0 / 1226.0, 1e-12);
    EXPECT_TRUE(editor.isResizable());
    // Not shown: no web view (and no web engine process) yet.
    EXPECT_FALSE(editor.hasBrowser());
}

TEST_F(EditorSizing, WindowWidthRule)
{
    vemo::WebEditor editor(*fx);
    const std::pair<double, Size> cases[] = {
        {100.0, {648, 512}},        {5000.0, {1944, 1537}}, {1000.7, {1000, 790}},  {648.0, {648, 512}},
        {864.0, {864, 683}},        {1080.0, {1080, 854}},  {1296.0, {1296, 1024}}, {-3.0, {648, 512}},
        {std::nan(""), {648, 512}}, {1e300, {1944, 1537}},
    };
    for (const auto& [width, expected] : cases)
    {
        editor.setWindowWidth(width);
        EXPECT_EQ(size(editor), expected) << width;
    }
    // Limits and ratio stay as they were.
    EXPECT_EQ(editor.getConstrainer()->getMaximumHeight(), 1537);
}

TEST_F(EditorSizing, StageSizeRuleKeepsTheLimitedCurrentWidth)
{
    vemo::WebEditor editor(*fx);
    editor.setWindowWidth(1296);
    editor.setStageSize(1600, 800); // 2:1
    EXPECT_DOUBLE_EQ(editor.getAspect(), 2.0);
    EXPECT_EQ(size(editor), (Size{1296, 648}));
    EXPECT_EQ(editor.getConstrainer()->getMinimumHeight(), 324);
    EXPECT_EQ(editor.getConstrainer()->getMaximumHeight(), 972);
    EXPECT_DOUBLE_EQ(editor.getConstrainer()->getFixedAspectRatio(), 2.0);
}

// Every size the editor takes on the way, as a host sees them: each one
// reaches the host's window at once.
class SizeRecorder : private juce::ComponentListener
{
  public:
    explicit SizeRecorder(juce::Component& c)
        : component(c)
    {
        component.addComponentListener(this);
    }
    ~SizeRecorder() override { component.removeComponentListener(this); }

    std::vector<Size> sizes;

  private:
    void componentMovedOrResized(juce::Component& c, bool, bool wasResized) override
    {
        if (wasResized)
            sizes.push_back({c.getWidth(), c.getHeight()});
    }

    juce::Component& component;
};

TEST_F(EditorSizing, FlatStageAndBackNeverPassesThroughAnAbsurdSize)
{
    // The test page's odd call: a stage width alone (height 0, counted as 1),
    // then the normal stage again. Between the two a host may have fitted the
    // flat window to its own idea of it (in the host tool it became 648 x 0).
    const auto within = [](const std::vector<Size>& sizes, Size minimum, Size maximum)
    {
        for (const auto& s : sizes)
            if (s.width < minimum.width || s.width > maximum.width || s.height < minimum.height ||
                s.height > maximum.height)
                return testing::AssertionFailure() << s.width << " x " << s.height;
        return testing::AssertionSuccess();
    };
    for (const Size hostMade : {Size{1080, 1}, Size{648, 1}, Size{648, 0}})
    {
        vemo::WebEditor editor(*fx);
        editor.setWindowWidth(1080);
        {
            SizeRecorder recorder(editor);
            editor.setStageSize(1551, 0);
            EXPECT_EQ(size(editor), (Size{1080, 1}));
            EXPECT_EQ(editor.getConstrainer()->getMinimumHeight(), 1);
            EXPECT_EQ(editor.getConstrainer()->getMaximumHeight(), 1);
            EXPECT_TRUE(within(recorder.sizes, {648, 1}, {1944, 1}));
        }
        editor.setSize(hostMade.width, hostMade.height);
        {
            SizeRecorder recorder(editor);
            editor.setStageSize(1551, 1226);
            const int width = hostMade.width;
            EXPECT_EQ(size(editor), (Size{width, static_cast<int>(std::lround(width * 1226.0 / 1551.0))}))
                << hostMade.width << " x " << hostMade.height;
            ASSERT_FALSE(recorder.sizes.empty());
            EXPECT_TRUE(within(recorder.sizes, {648, 512}, {1944, 1537}))
                << "after " << hostMade.width << " x " << hostMade.height;
        }
    }
}

TEST(StageLayout, Rules)
{
    using vemo::sizing::stageLayout;
    // Default stage from a zero width: 864 wide.
    const auto fresh = stageLayout(1551, 1226, 0);
    EXPECT_EQ(fresh.minimum, (Size{648, 512}));
    EXPECT_EQ(fresh.maximum, (Size{1944, 1537}));
    EXPECT_EQ(fresh.size, (Size{864, 683}));

    // A height below 1 counts as 1.
    for (double h : {0.0, 0.5, -20.0})
    {
        const auto flat = stageLayout(3, h, 700);
        EXPECT_DOUBLE_EQ(flat.aspect, 3.0) << h;
        EXPECT_EQ(flat.size, (Size{700, 233})) << h;
    }

    // However flat the stage, no height is below 1.
    const auto flattest = stageLayout(1551, 0, 1080);
    EXPECT_EQ(flattest.minimum, (Size{648, 1}));
    EXPECT_EQ(flattest.maximum, (Size{1944, 1}));
    EXPECT_EQ(flattest.size, (Size{1080, 1}));

    // The current width is limited.
    EXPECT_EQ(stageLayout(1551, 1226, 300).size.width, 648);
    EXPECT_EQ(stageLayout(1551, 1226, 3000).size.width, 1944);
}

TEST(StageLayout, ProportionsThatMakeNoWindowSwitchTheRatioOffWithoutOverflow)
{
    // A zero, negative or non-finite width would give infinite or negative
    // heights: the ratio goes off and the window stays square.
    using vemo::sizing::stageLayout;
    for (double w : {0.0, -100.0, std::nan(""), std::numeric_limits<double>::infinity()})
    {
        const auto layout = stageLayout(w, 100, 800);
        EXPECT_FALSE(layout.aspect > 0.0) << w;
        EXPECT_EQ(layout.size, (Size{800, 800})) << w;
        EXPECT_EQ(layout.minimum, (Size{648, 648})) << w;
        EXPECT_EQ(layout.maximum, (Size{1944, 1944})) << w;
    }
}

} // namespace
