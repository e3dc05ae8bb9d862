#pragma once

#include "editor/ChoiceAttachment.h"
#include "editor/Controls.h"
#include "editor/ToggleAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace bexil
{

class BexilEditor;

/** Transport and master section: PLAY, REC, CLICK and FILL, the automatic fill, GLUE and VOLUME, and the main
    output's meter. PLAY, REC and FILL set the processor's request flags; the rest are host parameters. */
class MasterPanel : public juce::Component
{
public:
    explicit MasterPanel (BexilEditor& owner);
    ~MasterPanel() override;

    /** Every timer tick: the pills follow the published transport state, the meter is repainted. */
    void refresh();
    void updateKnobColours();

    void recClicked();
    void fillClicked();

    /** How much of a meter bar a peak fills: 0 at -48 dB and below, 1 at 0 dB and above. */
    static float meterFraction (float peak);
    /** Whether a peak draws its bar in the warning red (above -1 dB). */
    static bool meterWarns (float peak);

    void resized() override;
    void paint (juce::Graphics&) override;

    BexilEditor& editor;
    Pill playPill { "PLAY" }, recPill { "REC" }, clickPill { "CLICK" }, fillPill { "FILL" };
    juce::ComboBox autoFillBox;
    std::unique_ptr<ChoiceAttachment> autoFillAttachment;
    std::unique_ptr<ToggleAttachment> clickAttachment;
    Knob glueKnob { "GLUE", KnobColour::Text }, volumeKnob { "VOLUME", KnobColour::Text };
    juce::Rectangle<int> meterArea;

private:
    juce::int64 shownMeter = -1;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterPanel)
};

} // namespace bexil
