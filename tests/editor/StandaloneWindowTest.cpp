// The standalone app's window kept on its screen, off screen here: a window like the app's (title bar and border
// drawn by JUCE around the editor) on a user area under the test's control.

#include "EditorFixture.h"

namespace bexil::test
{
namespace
{

class StandaloneWindowTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        StandaloneWindowFit::userAreaFor = [this] (juce::Rectangle<int>) { return userArea; };
        StandaloneWindowFit::anyButtonDown = [this] { return buttonDown; };

        // As the app's window: a title bar of 26, a resizable border of 4, and the window following its content.
        window = std::make_unique<juce::DocumentWindow> ("Bexil", juce::Colours::black, 0, false);
        window->setResizable (true, false);
        window->setContentNonOwned (&openEditor(), true);
        editor->windowFit.attach();
        window->setVisible (true);
    }

    void TearDown() override
    {
        window->clearContentComponent();
        window.reset();
        StandaloneWindowFit::userAreaFor = nullptr;
        StandaloneWindowFit::anyButtonDown = nullptr;
        EditorFixture::TearDown();
    }

    void expectInside (const char* what) const
    {
        const auto bounds = window->getBounds();
        EXPECT_TRUE (userArea.contains (bounds))
            << what << ": window " << bounds.toString() << " in " << userArea.toString();
        EXPECT_EQ (bounds.getWidth(), editor->getWidth() + 8) << what;
        EXPECT_EQ (bounds.getHeight(), editor->getHeight() + 34) << what;
        EXPECT_NEAR (editor->getHeight(), editor->getWidth() * 900.0 / 1280.0, 1.0) << what;
    }

    juce::Rectangle<int> userArea{0, 0, 1366, 768};
    bool buttonDown = false;
    std::unique_ptr<juce::DocumentWindow> window;
};

TEST_F (StandaloneWindowTest, AWindowPastTheScreensEdgeComesInsideItAsLargeAsFits)
{
    const struct
    {
        const char* what;
        juce::Rectangle<int> area;
        int editorWidth;
        juce::Point<int> at;
        int fittedWidth;
    } cases[] = {
        // Placed by its stored position before its border was drawn: 5 pixels past the right and bottom edges.
        {"a few pixels past the corner", {0, 0, 1366, 768}, 977, {386, 52}, 977},
        {"past the top left", {0, 0, 1920, 1080}, 1280, {-300, -40}, 1280},
        {"a user area below a panel", {0, 32, 1920, 1048}, 1422, {200, 0}, 1422},
        {"larger than the whole screen", {0, 0, 1366, 768}, 2048, {0, 0}, 1043},
        {"on a second display", {1920, 0, 1280, 1024}, 1280, {2500, 300}, 1272},
    };
    for (const auto& c : cases)
    {
        userArea = c.area;
        editor->setSize (c.editorWidth, c.editorWidth * 900 / 1280);
        window->setTopLeftPosition (c.at);
        editor->windowFit.fit();
        expectInside (c.what);
        EXPECT_NEAR (editor->getWidth(), c.fittedWidth, 1) << c.what << ": " << editor->getBounds().toString();
    }
}

TEST_F (StandaloneWindowTest, AWindowManagersSizeEndsAtTheCanvasShapeInsideIt)
{
    const struct
    {
        const char* what;
        juce::Rectangle<int> given;
        juce::Rectangle<int> expected;
    } cases[] = {
        {"wider than the canvas", {0, 0, 1366, 600}, {0, 0, 812, 600}},
        {"taller than the canvas", {100, 50, 900, 700}, {100, 50, 900, 661}},
        {"taller than the screen", {0, 0, 1366, 989}, {0, 0, 1051, 768}},
    };
    for (const auto& c : cases)
    {
        editor->setSize (960, 675);
        window->setBounds (c.given); // as the window's peer does on a window manager's word, past the constrainer
        editor->windowFit.fit();
        EXPECT_EQ (window->getBounds(), c.expected) << c.what << ": " << window->getBounds().toString();
        expectInside (c.what);
    }
}

TEST_F (StandaloneWindowTest, TheFitWaitsForTheButtonsAndLeavesASizeTheUserPicked)
{
    editor->setSize (960, 675);
    editor->windowFit.resizeSettled();
    window->setBounds (0, 0, 1366, 600);
    ASSERT_TRUE (editor->windowFit.fitPending()) << "a resize starts the wait";
    buttonDown = true; // the window manager's drag goes on
    editor->windowFit.resizeSettled();
    EXPECT_EQ (window->getWidth(), 1366) << "nothing while a button is down";
    EXPECT_TRUE (editor->windowFit.fitPending());
    buttonDown = false;
    editor->windowFit.resizeSettled();
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (0, 0, 812, 600)) << "then the fit";
    EXPECT_FALSE (editor->windowFit.fitPending()) << "its own resizes start no new wait";

    // SETUP > Window size > 150 % on this small screen: the window runs past its edges, as the user asked.
    editor->setWindowScale (1.5f);
    ASSERT_TRUE (editor->windowFit.fitPending());
    editor->windowFit.resizeSettled();
    EXPECT_EQ (editor->getWidth(), 1920);
    EXPECT_EQ (window->getPosition(), juce::Point<int> (0, 0));

    // The next resize of any other kind brings it back inside.
    window->setSize (1700, 1200);
    editor->windowFit.resizeSettled();
    expectInside ("a resize after the pick");
}

} // namespace
} // namespace bexil::test
