/*
 * Checks the editor window's size, resize limits, fallback message and update check through one
 * fixture. The processor holds the scale and the update settings, so they outlive an editor and
 * shape the next one. A test sets them first, makes an editor, looks at it, then tells the
 * processor that this editor is going before it is destroyed. The last test points the processor
 * at a local server and counts the requests that opening an editor causes.
 */
#include <gtest/gtest.h>

#include "LocalHttpServer.h"
#include "NoDisplay.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TempHome.h"
#include "UpdateCheck.h"

#include <thread>

// The editor's own window rules, without a web view (none may be made in this runner): the real
// view is tested end to end in its own program.

namespace
{
class EditorWindow : public ::testing::Test
{
protected:
    // Members are built from the top down and destroyed in reverse, so these two are in place
    // before the processor exists and stay until it is gone.
    TempHome home;
    NoDisplay noDisplay;
    TarnvoltAudioProcessor processor;

    // Counts its own 5 ms sleeps, not clock time, so on a busy machine the real wait can exceed
    // maxMs. The condition is tested before the limit, so one that comes true during the last
    // sleep still counts.
    template <typename Condition>
    static bool waitFor (Condition condition, int maxMs = 20000)
    {
        for (int waited = 0; !condition(); waited += 5)
        {
            if (waited > maxMs)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return true;
    }

    std::unique_ptr<TarnvoltAudioProcessorEditor> makeEditor()
    {
        return std::unique_ptr<TarnvoltAudioProcessorEditor> (
            dynamic_cast<TarnvoltAudioProcessorEditor*> (processor.createEditor()));
    }
};
} // namespace

TEST_F (EditorWindow, OpensAtTheStoredScale)
{
    // Scale in percent, then the width and height it gives from 1240 x 900: 110 makes 1240 * 1.1 =
    // 1364 and 900 * 1.1 = 990.
    const int rows[][3] = {{100, 1240, 900}, {50, 620, 450}, {200, 2480, 1800}, {75, 930, 675}, {110, 1364, 990}};
    for (const auto& row : rows)
    {
        processor.uiScale = row[0];
        auto editor = makeEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), row[1]) << "scale " << row[0];
        EXPECT_EQ (editor->getHeight(), row[2]) << "scale " << row[0];
        processor.editorBeingDeleted (editor.get());
    }
}

TEST_F (EditorWindow, ResizingKeepsTheLimitsAndTheRatio)
{
    auto editor = makeEditor();
    ASSERT_TRUE (editor->isResizable());
    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 620);
    EXPECT_EQ (limits->getMinimumHeight(), 450);
    EXPECT_EQ (limits->getMaximumWidth(), 2480);
    EXPECT_EQ (limits->getMaximumHeight(), 1800);
    EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 1240.0 / 900.0);

    const int tries[][2] = {{100, 100}, {5000, 5000}, {1000, 900}, {1240, 400}};
    for (const auto& t : tries)
    {
        juce::Rectangle<int> bounds (0, 0, t[0], t[1]);
        // The bounds are corrected in place. The huge area keeps screen edges out of the result,
        // and the last two flags mean a drag at the bottom and right edges.
        limits->checkBounds (bounds, editor->getBounds(), {-10000, -10000, 20000, 20000}, false, false, true, true);
        EXPECT_GE (bounds.getWidth(), 620);
        EXPECT_LE (bounds.getWidth(), 2480);
        EXPECT_GE (bounds.getHeight(), 450);
        EXPECT_LE (bounds.getHeight(), 1800);
        EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 1240.0 / 900.0, 0.01);
    }

    // A resize by hand is not a new scale: the next editor opens at the stored one.
    editor->setSize (1000, 726);
    EXPECT_EQ (processor.uiScale.load(), 100);
    processor.editorBeingDeleted (editor.get());
    // The new editor is made before the assignment destroys the old one, so the old one has to be
    // signed off above.
    editor = makeEditor();
    EXPECT_EQ (editor->getWidth(), 1240);
    processor.editorBeingDeleted (editor.get());
}

TEST_F (EditorWindow, WithoutADisplayItShowsAMessageInsteadOfAWebView)
{
    auto editor = makeEditor();
    EXPECT_EQ (editor->getWebView(), nullptr);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    bool anyText = false;
    for (int y = 0; y < image.getHeight() && !anyText; y += 2)
        for (int x = 0; x < image.getWidth() && !anyText; x += 2)
            anyText = image.getPixelAt (x, y).getBrightness() > 0.5f;
    EXPECT_TRUE (anyText) << "the message is missing";
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff141414));
    processor.editorBeingDeleted (editor.get());
}

TEST_F (EditorWindow, OpeningStartsTheUpdateCheckWhenItIsOnAndNoneIsRunning)
{
    LocalHttpServer server;
    processor.updateServiceBase = server.baseAddress();
    // An absent request cannot be waited for, so this sleeps a fixed time. It compares the total
    // since the server started, not the increase.
    const auto nothingMoreAfterAWhile = [&] (int expected)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        return server.requestCount() == expected;
    };

    server.setAnswer ({200, "{\"version\": \"0.2\"}"});
    auto editor = makeEditor();
    // The request arrives before its answer is stored, so the version may be read only once the
    // running flag has dropped too.
    ASSERT_TRUE (waitFor ([&]
                          { return server.requestCount() == 1 && !processor.updateCheckRunning.load(); }))
        << "check on: one request";
    EXPECT_EQ (getLatestVersion (processor), "0.2");
    processor.editorBeingDeleted (editor.get());
    editor.reset();

    processor.updateCheckEnabled = false;
    editor = makeEditor();
    EXPECT_TRUE (nothingMoreAfterAWhile (1)) << "check off: no request";
    processor.editorBeingDeleted (editor.get());
    editor.reset();

    processor.updateCheckEnabled = true;
    server.setAnswer ({200, {}, true});
    editor = makeEditor();
    ASSERT_TRUE (waitFor ([&]
                          { return server.requestCount() == 2; }));
    auto second = makeEditor();
    EXPECT_TRUE (nothingMoreAfterAWhile (2)) << "a second editor while a check stalls: no second request";
    processor.editorBeingDeleted (second.get());
    processor.editorBeingDeleted (editor.get());
}
