#include "editor/ToggleAttachment.h"

#include "tests/support/ProcessorFixture.h"

#include <gtest/gtest.h>

namespace bexil::test
{
namespace
{

using ToggleAttachmentTest = ProcessorFixture;

TEST_F (ToggleAttachmentTest, HostChangesMoveTheToggleWithoutRunningTheClickHandler)
{
    auto* chain = processor->parameters.getParameter ("chain");
    ASSERT_NE (chain, nullptr);
    chain->setValueNotifyingHost (1.0f);

    juce::ToggleButton button;
    ToggleAttachment attachment (processor->parameters, "chain", button);
    int clicks = 0;
    attachment.onClick = [&] { ++clicks; };
    EXPECT_TRUE (button.getToggleState()); // the state at attachment

    // Automation or a state restore: the toggle follows, nothing reacts as if clicked.
    chain->setValueNotifyingHost (0.0f);
    EXPECT_FALSE (button.getToggleState());
    chain->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (clicks, 0);

    // A click as JUCE delivers it: the toggle flips, then onClick.
    button.setToggleState (false, juce::dontSendNotification);
    button.onClick();
    EXPECT_EQ (chain->getValue(), 0.0f);
    EXPECT_EQ (clicks, 1);
}

} // namespace
} // namespace bexil::test
