#include "editor/BexilEditor.h"

#include "editor/Drawing.h"
#include "editor/EditorSettings.h"
#include "editor/HostName.h"
#include "platform/Clock.h"
#include "platform/Fonts.h"
#include "state/HostState.h"

#include <cmath>

namespace bexil
{
namespace
{
constexpr int timerIntervalMs = 33;
constexpr int numLanes = 7;

juce::Rectangle<int> jucesMainUserArea()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return {};
}
} // namespace

float BexilEditor::firstScale (double storedScale, juce::Rectangle<int> mainUserArea)
{
    // The margins leave room for the window's frame and the desktop's panels. A display too narrow to go by leaves
    // every scale as it is.
    const bool displayKnown = mainUserArea.getWidth() > 400;
    const float fits = displayKnown ? juce::jmin ((float) (mainUserArea.getWidth() - 40) / (float) canvasWidth,
                                                  (float) (mainUserArea.getHeight() - 80) / (float) canvasHeight)
                                    : maxScale;

    // Bounded first: a double beyond a float's range has no float to become.
    auto s = std::isnan (storedScale) ? 0.0f : (float) juce::jlimit (-100.0, 100.0, storedScale);
    if (! (s > 0.0f))
        s = displayKnown ? juce::jmin (fits, 1.0f) : 1.0f;

    // A scale stored on a larger screen (or from a window a host stretched) would open the window past this one's
    // edges, with PLAY and the steps out of reach.
    return juce::jlimit (minScale, maxScale, juce::jmin (s, fits));
}

BexilEditor::CanvasConstrainer::CanvasConstrainer()
{
    setSizeLimits ((int) (minScale * canvasWidth), (int) (minScale * canvasHeight), (int) (maxScale * canvasWidth),
                   (int) (maxScale * canvasHeight));
    setFixedAspectRatio ((double) canvasWidth / (double) canvasHeight);
}

void BexilEditor::CanvasConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                                  const juce::Rectangle<int>& limits, bool stretchingTop,
                                                  bool stretchingLeft, bool stretchingBottom, bool stretchingRight)
{
    const bool oneSide = (stretchingTop || stretchingBottom) != (stretchingLeft || stretchingRight);
    if (oneSide && userDragging && userDragging())
    {
        ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, stretchingTop, stretchingLeft,
                                                 stretchingBottom, stretchingRight);
        return;
    }

    const auto size = largestInside (bounds.getWidth(), bounds.getHeight());
    // The edges being dragged move; the others stay where they are.
    bounds = {stretchingLeft ? bounds.getRight() - size.getWidth() : bounds.getX(),
              stretchingTop ? bounds.getBottom() - size.getHeight() : bounds.getY(), size.getWidth(), size.getHeight()};
}

juce::Rectangle<int> BexilEditor::CanvasConstrainer::largestInside (int maxWidth, int maxHeight) const
{
    // Integer sizes of the canvas's shape, rounded down so that they never pass the size asked for.
    const auto w = (juce::int64) juce::jmax (0, maxWidth), h = (juce::int64) juce::jmax (0, maxHeight);
    // A size less than a pixel off the shape is the shape, as near as whole pixels come: it stays, or constraining
    // it again would creep smaller a pixel at a time.
    int width = (int) w, height = (int) h;
    if (const bool onShape = std::abs (h * canvasWidth - w * canvasHeight) < canvasWidth; ! onShape)
    {
        if (w * canvasHeight <= h * canvasWidth)
            height = (int) (w * canvasHeight / canvasWidth);
        else
            width = (int) (h * canvasWidth / canvasHeight);
    }

    if (width < getMinimumWidth() || height < getMinimumHeight())
        return {getMinimumWidth(), getMinimumHeight()};
    if (width > getMaximumWidth() || height > getMaximumHeight())
        return {getMaximumWidth(), getMaximumHeight()};
    return {width, height};
}

float BexilEditor::canvasScaleFor (int width, int height)
{
    const float byWidth = (float) width / (float) canvasWidth;
    const float byHeight = (float) height / (float) canvasHeight;
    // A window of the canvas's shape can miss it by a pixel of rounding: its width decides then, so that the canvas
    // reaches both of its sides.
    return byWidth * (float) canvasHeight <= (float) height + 1.0f ? byWidth : byHeight;
}

BexilEditor::BexilEditor (BexilProcessor& p) : juce::AudioProcessorEditor (p), processor (p)
{
    mouseButtonDown = [] { return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); };
    canvasConstrainer.userDragging = [this] { return mouseButtonDown(); };

    look.applyPalette();
    kitPill.style = PillStyle::Menu;
    beatsPill.style = PillStyle::Menu;
    setupPill.style = PillStyle::Plain;

    settings = openEditorSettings();
    // The settings are a text file anyone may have edited: read by our own number readers, which JUCE's signed
    // overflow on a long run of digits can't reach.
    applyTheme (readStateInt (settings->getValue ("style", "0")));
    look.applyPalette();
    setLookAndFeel (&look);

    addAndMakeVisible (content);
    content.setSize (canvasWidth, canvasHeight);
    for (auto* child : std::initializer_list<juce::Component*> { &prevKitButton, &nextKitButton, &kitPill, &beatsPill,
                                                                 &setupPill, &lookBox, &playsChoice, &display,
                                                                 &patternPanel, &soundPanel, &beatGrid, &padRow,
                                                                 &stepRow, &masterPanel })
        content.addAndMakeVisible (child);
    for (auto* overlay : std::initializer_list<juce::Component*> { &chainEditor, &nameBox, &keyMap })
    {
        overlay->setVisible (false);
        content.addChildComponent (overlay);
    }

    buildTopBar();

    // Read before the editor gets any size: every size it gets is stored as the scale.
    const auto userArea = mainDisplayUserArea ? mainDisplayUserArea() : jucesMainUserArea();
    const float s = firstScale (readNumberText (settings->getValue ("scale", "0")), userArea);

    setConstrainer (&canvasConstrainer);
    setResizable (true, true);
    setSize ((int) (s * (float) canvasWidth), (int) (s * (float) canvasHeight));

    lastKitName = readKitName();
    kitPill.setButtonText (shownName (lastKitName));

    selectDrum (0);
    patternPanel.updateKnobColours();
    masterPanel.updateKnobColours();
    keepFocusOnEditor (content);

    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    startTimer (timerIntervalMs);
}

BexilEditor::~BexilEditor()
{
    stopTimer();
    // Children still hold the look; let them drop it before it is destroyed.
    setLookAndFeel (nullptr);
    sampleChooser.reset();
}

void BexilEditor::buildTopBar()
{
    prevKitButton.onClick = [this] { stepKit (-1); };
    nextKitButton.onClick = [this] { stepKit (1); };
    kitPill.onClick = [this] { openKitMenu(); };
    beatsPill.onClick = [this] { openBeatMenu(); };
    setupPill.onClick = [this] { openCog(); };

    prevKitButton.setTooltip ("Previous kit (Up arrow)");
    nextKitButton.setTooltip ("Next kit (Down arrow)");
    kitPill.setTooltip ("Pick a drum kit. Kits change the sounds, never your beats.");
    beatsPill.setTooltip ("Load a ready-made beat into this pattern (undo gets yours back)");
    lookBox.setTooltip ("How Bexil looks (saved on this computer)");

    lookBox.addItemList (themeNames(), 1);
    lookBox.setSelectedItemIndex (ThemePalette::index, juce::dontSendNotification);
    lookBox.onChange = [this] { setTheme (lookBox.getSelectedItemIndex()); };

    playsChoice.attach (processor.parameters, "plays");
    playsChoice.setTooltip ("ALWAYS: plays whenever " + hostName (false)
                            + " plays; clip notes C-2...G0 switch patterns.\n"
                              "FROM CLIPS: plays only while a pattern clip holds a note.");
    playsChoice.onChange = [this] (int index)
    {
        showMessage (index == 1 ? juce::String ("PLAYS ONLY WHILE A PATTERN CLIP IS PLAYING")
                                : "PLAYS WHENEVER " + hostName (true) + " PLAYS");
    };
}

//==============================================================================
void BexilEditor::paint (juce::Graphics& g) { g.fillAll (ThemePalette::background); }

void BexilEditor::Content::paint (juce::Graphics& g)
{
    const int width = getWidth();
    g.fillAll (ThemePalette::background);
    g.setColour (ThemePalette::header);
    g.fillRect (0, 0, width, 60);
    if (ThemePalette::isPaper)
    {
        g.setColour (ThemePalette::line);
        g.fillRect (0, 60, width, 1);
    }

    const auto top = ThemePalette::text.brighter (ThemePalette::isPaper ? 0.3f : 0.2f);
    const auto bottom = ThemePalette::isPaper ? ThemePalette::text : ThemePalette::textLabel.brighter (0.2f);
    g.setGradientFill (juce::ColourGradient::vertical (top, 14.0f, bottom, 44.0f));
    drawSpacedText (g, "BEXIL", 22.0f, 14.0f, 28.0f, 6.0f);

    g.setColour (ThemePalette::textLabel);
    drawSpacedText (g, "RHYTHM MACHINE", 152.0f, 25.0f, 9.5f, 1.4f);

    g.setFont (uiFont (10.5f, true));
    g.drawText ("KIT", 290, 15, 26, 30, juce::Justification::centredLeft, false);
    g.drawText ("LOOK", 744, 15, 36, 30, juce::Justification::centredLeft, false);
    g.drawText ("PLAYS", 900, 15, 44, 30, juce::Justification::centredLeft, false);
}

void BexilEditor::resized()
{
    layoutCanvas();
    if (getWidth() <= 0 || getHeight() <= 0)
        return; // nothing to show, and no scale worth keeping

    // A host may size the window to any shape without asking (some ignore the editor's constraints): the whole
    // canvas still shows, centred on whole pixels, and paint fills the rest with the background.
    scaleFactor = canvasScaleFor (getWidth(), getHeight());
    const auto spare = [this] (int size, int canvasSize)
    { return juce::jmax (0, (int) (((float) size - scaleFactor * (float) canvasSize) / 2.0f)); };
    content.setTransform (
        juce::AffineTransform::scale (scaleFactor)
            .translated ((float) spare (getWidth(), canvasWidth), (float) spare (getHeight(), canvasHeight)));

    // Six decimals keep the file readable: the float's own widening would store 0.800000011920929 for 0.8.
    storeSetting ("scale", std::round ((double) scaleFactor * 1.0e6) / 1.0e6);
}

void BexilEditor::parentHierarchyChanged()
{
    if (isStandalone())
        windowFit.attach();
}

void BexilEditor::storeSetting (const juce::String& key, const juce::var& value)
{
    if (settings == nullptr)
        return;
    // Other open editors write the same file: start from what is on disk, or this editor's stale copy of their
    // keys (the look chosen in another window) would overwrite them.
    settings->reload();
    settings->setValue (key, value);
    settings->saveIfNeeded();
}

void BexilEditor::layoutCanvas()
{
    prevKitButton.setBounds (318, 15, 30, 30);
    kitPill.setBounds (352, 15, 172, 30);
    nextKitButton.setBounds (528, 15, 30, 30);
    beatsPill.setBounds (570, 15, 100, 30);
    lookBox.setBounds (780, 15, 106, 30);
    playsChoice.setBounds (946, 15, 198, 30);
    setupPill.setBounds (1158, 15, 106, 30);
    display.setBounds (16, 70, LedDisplay::widthOnCanvas, 112);
    patternPanel.setBounds (16, 190, 404, 182);
    soundPanel.setBounds (432, 70, 832, 302);
    beatGrid.setBounds (16, 382, 1248, 228);
    chainEditor.setBounds (beatGrid.getBounds());
    padRow.setBounds (16, 620, 1248, 68);
    stepRow.setBounds (16, 698, 1030, 186);
    masterPanel.setBounds (1056, 698, 208, 186);
    nameBox.setBounds (0, 0, canvasWidth, canvasHeight);
    keyMap.setBounds (0, 0, canvasWidth, canvasHeight);
}

//==============================================================================
void BexilEditor::timerCallback()
{
    // The standalone window hands the keyboard back to the editor whenever nothing of ours holds it, so its keys
    // work after clicks on the window frame; an open name box keeps its text editor focused.
    if (isStandalone() && isShowing() && ! hasKeyboardFocus (true) && ! nameBox.isVisible())
        if (auto* peer = getPeer(); peer != nullptr && peer->isFocused())
            grabKeyboardFocus();

    if (undoSnapshotTaken && ! mouseButtonDown())
        undoSnapshotTaken = false;

    if (const int index = processor.currentPatternIndex.load(); index != lastPatternIndex)
    {
        lastPatternIndex = index;
        if (viewedPage >= pageCount (currentPattern()))
            viewedPage = 0;
        refreshViews();
    }

    if (auto kit = readKitName(); kit != lastKitName)
    {
        lastKitName = kit;
        kitPill.setButtonText (shownName (kit));
    }

    display.refresh();

    patternPanel.refresh();
    soundPanel.updateSourceMode();
    soundPanel.pollUserSample();
    if (chainEditor.isVisible())
        chainEditor.refresh();

    if (const int signature = padOutputsSignature(); signature != outputsSignature)
    {
        outputsSignature = signature;
        padRow.repaint();
    }

    padRow.pollTriggers();
    masterPanel.refresh();

    // The grid and the step keys repaint whole only when what they show changed behind the editor's back (live
    // recording, a state the host restored, mute or solo automation); as the playhead moves, only the two columns
    // and keys it leaves and enters repaint.
    if (patternViewSignature() != shownPatternView)
    {
        refreshViews();
    }
    else if (const int step = processor.statusStep.load(); step != shownPlayhead)
    {
        beatGrid.repaintStep (shownPlayhead);
        beatGrid.repaintStep (step);
        stepRow.playheadMoved (shownPlayhead, step);
        shownPlayhead = step;
    }
    stepRow.updateBlink();

    // JUCE 7's X11 window can hold back what was drawn after a stretch in which nothing repainted, until the next
    // mouse event (seen under Xvfb: a key that started the clock left the screen still). One pixel of the gap
    // between the panels, repainted on every tick, keeps its paint cycle moving for the cost of a single pixel.
    content.repaint (keepAlivePixel);
}

juce::uint64 BexilEditor::patternViewSignature() const
{
    // FNV-1a: a few thousand byte loads per tick, far cheaper than repainting the grid.
    juce::uint64 hash = 14695981039346656037ull;
    const auto mix = [&hash] (juce::uint64 value)
    {
        hash = (hash ^ value) * 1099511628211ull;
    };

    const int slot = currentPattern();
    const auto& pattern = processor.patterns[(size_t) slot];
    const int length = juce::jlimit (0, maxSteps, pattern.length.load());
    for (const int value : {slot, length, pattern.stepSize.load(), viewedPage, selectedDrum, selectedLane})
        mix ((juce::uint64) (juce::uint32) value);

    for (int row = 0; row < patternRows; ++row)
    {
        for (int s = 0; s < length; ++s)
        {
            const auto step = pattern.getStep (row, s);
            mix ((juce::uint64) step.velocity | (juce::uint64) step.repeat << 8 | (juce::uint64) step.probability << 16
                 | (juce::uint64) step.condition << 24 | (juce::uint64) (juce::uint8) step.tuneOffset << 32
                 | (juce::uint64) (juce::uint8) step.decayOffset << 40);
        }
        const auto& params = processor.padParams[(size_t) row];
        const bool muted = params.mute != nullptr && params.mute->load() > 0.5f;
        const bool soloed = params.solo != nullptr && params.solo->load() > 0.5f;
        mix ((juce::uint64) muted | (juce::uint64) soloed << 1);
    }
    return hash;
}

int BexilEditor::padOutputsSignature() const
{
    juce::uint32 signature = 0;
    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto* out = processor.padParams[(size_t) pad].out;
        const int choice = out != nullptr ? juce::jlimit (0, 12, (int) out->load()) : 0;
        signature = signature * 3u + (juce::uint32) choice * 7u + (juce::uint32) pad;
    }
    return (int) signature;
}

juce::String BexilEditor::readKitName() const
{
    // The host's state thread writes the kit name under this lock; a copy taken outside it could be torn.
    const juce::ScopedLock lock (processor.sharedStateLock);
    return processor.kitName;
}

//==============================================================================
bool BexilEditor::isStandalone() const
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

int BexilEditor::currentPattern() const
{
    return juce::jlimit (0, numPatterns - 1, processor.currentPatternIndex.load());
}

int BexilEditor::pageCount (int slot) const
{
    return (processor.patterns[(size_t) slot].length.load() + 15) / 16;
}

void BexilEditor::showMessage (const juce::String& text) { display.showMessage (text); }

void BexilEditor::hitPad (int pad, bool shift)
{
    processor.pushUiTrigger (pad, shift ? 127 : 100);
    if (clampPad (pad) != selectedDrum)
        selectDrum (pad);
}

void BexilEditor::queuePattern (int slot)
{
    if (chainEditor.isVisible())
    {
        chainEditor.addPattern (slot);
        return;
    }
    if (processor.statusChainSlot.load() >= 0)
    {
        showMessage ("CHAIN IS PLAYING: CHAIN OFF TO PICK");
        return;
    }

    const int s = juce::jlimit (0, numPatterns - 1, slot);
    processor.selectPattern (s);
    if (processor.queuedPatternIndex.load() == s)
        showMessage (patternSlotName (s) + " PLAYS AT THE END OF THIS LOOP");
    refreshViews();
}

void BexilEditor::togglePlay()
{
    auto& run = processor.clockRunRequested;
    if (processor.statusPlaying.load() && ! run.load())
    {
        showMessage (hostName (true) + " IS PLAYING: STOP IT THERE");
        return;
    }

    auto expected = run.load();
    while (! run.compare_exchange_weak (expected, ! expected))
    {
    }
}

void BexilEditor::refreshViews()
{
    shownPatternView = patternViewSignature();
    shownPlayhead = processor.statusStep.load();
    beatGrid.repaint();
    stepRow.refresh();
    stepRow.repaint();
    patternPanel.refresh();
    display.repaint();
    // The chain overlay names the current pattern and sums the lengths of the patterns it holds.
    if (chainEditor.isVisible())
        chainEditor.refresh();
}

void BexilEditor::beginEdit()
{
    if (undoSnapshotTaken)
        return;
    processor.pushPatternUndo (processor.currentPatternIndex.load());
    undoSnapshotTaken = true;
}

void BexilEditor::selectLane (int lane)
{
    static const char* const labels[numLanes] = { "TRIG", "ACCENT", "FLAM / ROLL", "CHANCE", "FILL", "TUNE", "DECAY" };
    selectedLane = juce::jlimit (0, numLanes - 1, lane);

    const char* hint = selectedLane == 0   ? "CLICK KEYS TO PLACE HITS"
                       : selectedLane >= 5 ? "DRAG KEYS UP / DOWN"
                                           : "CLICK KEYS TO CYCLE";
    showMessage (juce::String (labels[selectedLane]) + ": " + hint);
    stepRow.refresh();
    stepRow.repaint();
}

void BexilEditor::setPage (int page)
{
    viewedPage = juce::jlimit (0, juce::jmax (0, pageCount (currentPattern()) - 1), page);
    refreshViews();
}

void BexilEditor::selectDrum (int drum)
{
    selectedDrum = clampPad (drum);
    soundPanel.showDrum (selectedDrum);
    keepFocusOnEditor (soundPanel);
    refreshViews();
    padRow.repaint();
}

void BexilEditor::keepFocusOnEditor (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (dynamic_cast<juce::TextEditor*> (child) != nullptr)
            continue;
        child->setWantsKeyboardFocus (false);
        child->setMouseClickGrabsKeyboardFocus (false);
        keepFocusOnEditor (*child);
    }
}

void BexilEditor::showChainEditor (bool show)
{
    chainEditor.setVisible (show);
    if (show)
    {
        chainEditor.toFront (false);
        chainEditor.refresh();
        showMessage ("CLICK PATTERNS TO ADD THEM TO THE CHAIN");
    }
    nameBox.toFront (false);
    patternPanel.refresh();
}

void BexilEditor::openNameBox (const juce::String& title, const juce::String& text,
                               std::function<void (const juce::String&)> onSave)
{
    nameBox.show (title, text, std::move (onSave));
    nameBox.toFront (nameBox.isShowing());
}

void BexilEditor::focusGained (FocusChangeType)
{
    // A window that gets the keyboard back from the system hands it to the component that had it when the window
    // lost it. A menu item picked with the mouse is such a case: the press gave the keyboard to the menu's own
    // window while the editor held it, and by the time the window has it back, the name box that the item opened
    // has already taken it. Left alone, the editor would hold the keyboard and the box's text field would take no
    // keys until clicked.
    if (nameBox.isVisible() && nameBox.textEditor.isShowing())
        nameBox.textEditor.grabKeyboardFocus();
}

void BexilEditor::setTheme (int index)
{
    const int clamped = juce::jlimit (0, 3, index);
    applyTheme (clamped);
    look.applyPalette();

    storeSetting ("style", clamped);
    lookBox.setSelectedItemIndex (clamped, juce::dontSendNotification);

    soundPanel.updateKnobColours();
    patternPanel.updateKnobColours();
    masterPanel.updateKnobColours();
    sendLookAndFeelChange();
    repaint();
    content.repaint();
}

} // namespace bexil
