#pragma once

#include "editor/BeatGrid.h"
#include "editor/ChainEditor.h"
#include "editor/Controls.h"
#include "editor/KeyMap.h"
#include "editor/Look.h"
#include "editor/MasterPanel.h"
#include "editor/NameBox.h"
#include "editor/PadRow.h"
#include "editor/PatternPanel.h"
#include "editor/SoundPanel.h"
#include "editor/StandaloneWindow.h"
#include "editor/StatusDisplay.h"
#include "editor/StepRow.h"
#include "engine/BexilProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

namespace bexil
{

/** The plug-in's editor. Every control sits at fixed coordinates on a 1280 x 900 canvas that is scaled as a whole to
    the window, so no control works out its own scaling. It keeps the look and the window scale in the settings
    file, polls the processor's published state every 33 ms and repaints what changed, and holds the operations that
    the panels, menus and keys share. Every outcome of a user action is reported on the status display. */
/** The sample chooser's patterns: the usual audio extensions in lower and upper case. */
juce::String sampleFilePatterns();

class BexilEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit BexilEditor (BexilProcessor& p);
    ~BexilEditor() override;

    static constexpr int canvasWidth = 1280;
    static constexpr int canvasHeight = 900;
    static constexpr float minScale = 0.6f;
    static constexpr float maxScale = 1.6f;

    /** The canvas: parent of every control, sized 1280 x 900 and scaled by the editor's scale factor. */
    class Content : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
    };

    /** Keeps the window at the canvas's shape, within the smallest and largest scale. A corner drag, or a size set
        from outside, gets the largest window of that shape inside the size asked for, never one larger (JUCE's own
        rule grows the other side to match whichever side changed more). While the user drags one edge of the app's
        window, that side is what was asked for and the other follows; without a drag of ours, a size that differs
        in one side only was set from outside (a window manager resizing the app's window: JUCE tells the editor
        which side changed, not who changed it) and is a size to fit inside too. */
    class CanvasConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        CanvasConstrainer();
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits, bool stretchingTop, bool stretchingLeft,
                          bool stretchingBottom, bool stretchingRight) override;

        /** The largest size of the canvas's shape inside the one given, within the size limits. */
        juce::Rectangle<int> largestInside (int maxWidth, int maxHeight) const;

        /** Whether a mouse button of ours is down: a drag of the window's edge is under way. */
        std::function<bool()> userDragging;
    };

    /** The scale at which the whole canvas shows in a window of this size: the smaller of the two sides' ratios. */
    static float canvasScaleFor (int width, int height);

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void parentHierarchyChanged() override;
    void timerCallback() override;

    //==============================================================================
    // Operations the panels, menus and keys share
    void hitPad (int pad, bool shift);
    void queuePattern (int slot);
    void togglePlay();
    void refreshViews();
    /** Takes one undo snapshot of the current pattern per edit gesture; call before writing step bytes. */
    void beginEdit();
    void selectLane (int lane);
    void setPage (int page);
    void selectDrum (int drum);
    /** Keeps keyboard focus on the editor after clicks on any child of the parent (text editors excepted). */
    void keepFocusOnEditor (juce::Component& parent);
    void showChainEditor (bool show);
    /** The current pattern's slot, clamped to 0..31. */
    int currentPattern() const;
    void openNameBox (const juce::String& title, const juce::String& text,
                      std::function<void (const juce::String&)> onSave);
    void setTheme (int index);
    void showMessage (const juce::String& text);
    bool isStandalone() const;

    // Operations of the kit, beat and setup menus and the sample loader
    void stepKit (int delta);
    void openKitMenu();
    void openBeatMenu();
    void openCog();
    void loadSampleFor (int pad);
    /** Sizes the window to the scale (kept within 0.6 .. 1.6) of the canvas, keeping its position. */
    void setWindowScale (float scale);
    /** Shows a user sub-folder ("Kits", "Beats"; empty for the Bexil folder) in the desktop's file browser. */
    void openUserFolder (const juce::String& subFolder);
    /** The file chooser's outcome for a pad: loads an existing file, reports it and shows the drum. */
    void takeChosenSample (int pad, const juce::File& file);
    /** Loads a file onto a pad and reports the outcome: successPrefix + the file's name in capitals, else the
        loader's reason in capitals. A failed load leaves the pad as it was. */
    bool takeSampleFile (int pad, const juce::File& file, const juce::String& successPrefix);

    /** Wraps a callback that JUCE may deliver after the editor is gone (menu results, file choosers, drags): it runs
        only while this editor still exists. A dismissed menu's callback comes with 0 even after its target died. */
    template <typename... Args, typename Action>
    std::function<void (Args...)> whileOpen (Action action)
    {
        return [safe = juce::Component::SafePointer<BexilEditor> (this), action = std::move (action)] (Args... args)
        {
            if (safe != nullptr)
                action (args...);
        };
    }

    /** First window scale: a stored scale above 0, else what fits the main display's user area (at most 1; 1
        without a display), kept within 0.6 .. 1.6. A stored scale too large for the user area gives the largest
        that fits. */
    static float firstScale (double storedScale, juce::Rectangle<int> mainUserArea);

    /** Test seam: the main display's user area, empty when there is no display. Defaults to JUCE's display list. */
    static inline std::function<juce::Rectangle<int>()> mainDisplayUserArea;

    /** Test seam: whether any mouse button is down (the end of an edit gesture). Defaults to JUCE's modifier keys. */
    std::function<bool()> mouseButtonDown;

    //==============================================================================
    BexilProcessor& processor;
    int selectedDrum = 0;
    int viewedPage = 0;
    int selectedLane = 0;
    bool undoSnapshotTaken = false;
    BexilLook look;
    juce::TooltipWindow tooltipWindow { this, 600 };
    Content content;
    ArrowButton prevKitButton { "Previous", 0 };
    ArrowButton nextKitButton { "Next", 1 };
    Pill kitPill;
    Pill beatsPill { "BEATS" };
    Pill setupPill { "SETUP" };
    juce::ComboBox lookBox;
    SegChoice playsChoice { juce::StringArray { "ALWAYS", "FROM CLIPS" } };
    LedDisplay display { *this };
    PatternPanel patternPanel { *this };
    SoundPanel soundPanel { *this };
    BeatGrid beatGrid { *this };
    PadRow padRow { *this };
    StepRow stepRow { *this };
    MasterPanel masterPanel { *this };
    NameBox nameBox;
    KeyMap keyMap { *this };
    ChainEditor chainEditor { *this };
    float scaleFactor = 1.0f;
    CanvasConstrainer canvasConstrainer;
    /** The standalone app's window kept on its screen; attached only in the app. */
    StandaloneWindowFit windowFit { *this, [this] (juce::Rectangle<int> r)
                                    { return canvasConstrainer.largestInside (r.getWidth(), r.getHeight()); } };
    std::unique_ptr<juce::PropertiesFile> settings;
    juce::String lastKitName;
    int lastPatternIndex = -1;
    juce::uint64 shownPatternView = 0;
    const juce::Rectangle<int> keepAlivePixel { 640, 377, 1, 1 };
    int shownPlayhead = -1;
    bool fillKeyHeld = false;
    int outputsSignature = -1;
    std::unique_ptr<juce::FileChooser> sampleChooser;

private:
    void buildTopBar();
    void layoutCanvas();
    void storeSetting (const juce::String& key, const juce::var& value);
    int pageCount (int slot) const;
    int padOutputsSignature() const;
    /** A hash of everything the beat grid and the step keys draw apart from the playhead. */
    juce::uint64 patternViewSignature() const;
    juce::String readKitName() const;
    void endKeyFill();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BexilEditor)
};

} // namespace bexil
