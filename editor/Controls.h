#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace bexil
{

/** What a pill shows beside its text. */
enum class PillStyle
{
    Plain = 0, // text only
    Play,      // play triangle, or a stop square while toggled on
    Record,    // dot
    Click,     // metronome
    Fill,      // three rising bars
    Menu,      // a control box with a chevron (kit name, BEATS)
};

/** A pill-shaped text button. Whether a click toggles it is the owner's choice; it paints from the toggle state. */
class Pill : public juce::TextButton
{
public:
    explicit Pill (const juce::String& text = {});

    /** The on colour, asked at every paint; the look's accent when unset. */
    std::function<juce::Colour()> colourFn;
    PillStyle style = PillStyle::Plain;
    /** While on, the on look shows only in alternate 250 ms periods (all pills in step). */
    bool blink = false;
    /** Shows its colour, dimmed, even while off. */
    bool lit = false;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    /** Whether the on look shows now (toggled, and in the lit half of a blink). */
    bool showsOn() const noexcept;
    /** Repaints only when the on look differs from what was last painted: a blink half period passed, or the blink
        flag changed. Owners call it from their timer instead of repainting on every tick. */
    void repaintIfOnChanged();

private:
    bool paintedOn = false;

    void paintMenu (juce::Graphics&, bool hot);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pill)
};

/** The previous / next arrow of the kit selector. */
class ArrowButton : public juce::Button
{
public:
    /** direction 0 points left, 1 points right. */
    ArrowButton (const juce::String& name, int direction);

    int direction;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrowButton)
};

/** Which colour a knob's value arc takes. */
enum class KnobColour
{
    Accent = 0,
    ThemeAccent,
    Text,
    Red,
    Pad,
};

/** A labelled rotary control bound to one parameter: label above, dial, value text below. */
class Knob : public juce::Component
{
public:
    Knob (const juce::String& label, KnobColour colourRole);
    ~Knob() override;

    /** Binds the knob to a parameter, dropping any earlier binding first; an unknown ID leaves it unbound. */
    void attach (juce::AudioProcessorValueTreeState&, const juce::String& parameterId);

    /** Recomputes the arc colour from the role and the look; `pad` picks the colour of the Pad role. */
    void setColourRole (int pad);

    /** Where the dial goes inside a knob of this size (shared with the layout tests). */
    static juce::Rectangle<int> sliderArea (int width, int height, bool compact);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider slider;
    juce::String label;
    KnobColour colourRole;
    /** The smaller rows of the pattern and master panels; set by the owner after construction. */
    bool compact = false;

private:
    /** Hears every change of the slider's value, also one made without a notification (a panel moving the knob to
        follow its model), which the slider's own listeners never hear of: the value text below the dial follows. */
    struct Listener : juce::Value::Listener
    {
        explicit Listener (Knob& k) : owner (k) {}
        void valueChanged (juce::Value&) override { owner.repaintValueText(); }
        Knob& owner;
    };

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    Listener listener { *this };

    int labelHeight() const;
    int valueHeight() const;
    void repaintValueText();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

/** A row of segments bound to one choice parameter; every click reports, also on the segment already selected. */
class SegChoice : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit SegChoice (juce::StringArray choices);
    ~SegChoice() override;

    /** Binds the row to a choice parameter and shows its current value; an unknown ID leaves it unbound. */
    void attach (juce::AudioProcessorValueTreeState&, const juce::String& parameterId);

    /** The segment under an x position, clamped to the row; -1 when there are no choices. */
    int segmentAt (float x) const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void (int)> onChange;
    juce::StringArray choices;
    int selected = 0;

private:
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegChoice)
};

} // namespace bexil
