#pragma once

#include "editor/ChoiceAttachment.h"
#include "editor/Controls.h"
#include "editor/ToggleAttachment.h"
#include "engine/SampleData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace bexil
{

class BexilEditor;
struct PadEngine;

/** The selected drum's recent output level, drawn from its pad engine's peak ring as a mirrored envelope. */
class Scope : public juce::Component
{
public:
    explicit Scope (BexilEditor& owner) : editor (owner) {}

    /** The newest n ring entries, oldest first, each as the square root of the peak clamped to 0..1 (n <= 1024). */
    static std::vector<float> envelope (const PadEngine& engine, int n);
    /** Entry i of the newest n before the write position index, oldest first. */
    static float ringEntry (const PadEngine& engine, int index, int n, int i);

    void paint (juce::Graphics&) override;
    /** Repaints when the envelope has scrolled and something in view is not silence: a silent scope that scrolls
        looks the same, so it costs nothing while the drum is quiet. */
    void poll();

private:
    BexilEditor& editor;
    int shownDrum = -1;
    int shownIndex = -1;
    bool shownSilent = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Scope)
};

/** Edits the sound of the editor's selected drum: source, pitch and tone, the analog voice, the sample and the
    output stage, with mute and solo. Every control is bound to that drum's parameters; showDrum re-binds them all.
    Files dropped on the panel become the drum's own sample. */
class SoundPanel : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    explicit SoundPanel (BexilEditor& owner);
    ~SoundPanel() override;

    void showDrum (int drum);
    /** Enables and titles the controls by the drum's source; re-read every timer tick, so automation shows at once. */
    void updateSourceMode();
    void updateKnobColours();
    void layoutAnalogKnobs();
    /** Lists the samples (the drum's own category first) and the drum's user sample, then binds the menu. */
    void fillSampleBox();
    /** Relists the sample menu when the shown drum's user sample changed behind the editor's back (a state restore,
        a kit load). */
    void pollUserSample();

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The caption beside the drum's name and the sample box's title for a source (0 analog, 1 sample, 2 layer). */
    static juce::String sourceCaption (int source);
    static juce::String sampleBoxTitle (int source);

    /** The item id of the user sample in the sample menu. */
    static constexpr int userSampleItem = 56;

    BexilEditor& editor;
    int shownDrum = -1;

    SegChoice sourceChoice;
    Pill muteButton { "M" }, soloButton { "S" };
    std::unique_ptr<ToggleAttachment> muteAttachment, soloAttachment, reverseAttachment;

    Knob tuneKnob { "TUNE", KnobColour::Pad }, toneKnob { "TONE", KnobColour::Pad },
        decayKnob { "DECAY", KnobColour::Pad }, snapKnob { "SNAP", KnobColour::Pad },
        sweepKnob { "SWEEP", KnobColour::Pad };

    juce::ComboBox modelMenu;
    std::unique_ptr<ChoiceAttachment> modelAttachment, sampleAttachment;
    juce::ComboBox sampleMenu, outputMenu;
    std::unique_ptr<ChoiceAttachment> outputAttachment;

    Pill loadButton { "LOAD" }, reverseButton { "REV" };

    Knob sampleTuneKnob { "S.TUNE", KnobColour::ThemeAccent }, sampleDecayKnob { "S.DECAY", KnobColour::ThemeAccent },
        blendKnob { "BLEND", KnobColour::ThemeAccent }, driveKnob { "DRIVE", KnobColour::Text },
        gritKnob { "GRIT", KnobColour::Red }, levelKnob { "LEVEL", KnobColour::Text },
        panKnob { "PAN", KnobColour::Text };

    Scope scope;

    juce::Rectangle<int> pitchArea, analogArea, sampleArea, outputArea;
    int lastSourceMode = -1;

private:
    std::vector<Knob*> knobs();
    std::weak_ptr<const SampleData> listedUserSample;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundPanel)
};

} // namespace bexil
