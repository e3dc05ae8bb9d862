/*
 * Edits the sound of one drum and draws a scope of its recent level. showDrum binds every control
 * to the drum's parameters, rebuilds the model, output and sample lists, then lays out and enables
 * controls for the source mode. updateSourceMode enables or disables the analog and sample
 * sections and polls the Scope. pollUserSample rebuilds the sample list when the drum's user
 * sample changes. Scope reads the drum engine's peak ring and repaints only when new levels
 * arrive, drawing them as an envelope mirrored about a centre line.
 */
#include "editor/SoundPanel.h"

#include "editor/BexilEditor.h"
#include "editor/Drawing.h"
#include "editor/HostName.h"
#include "engine/FactorySampleTable.h"
#include "platform/Fonts.h"

#include <cmath>

namespace bexil
{

// The three names give the choice indices 0 to 2, the range paint clamps the selection to.
SoundPanel::SoundPanel (BexilEditor& owner)
    : editor (owner), sourceChoice (juce::StringArray { "ANALOG", "SAMPLE", "LAYER" }), scope (owner)
{
    sourceChoice.setTooltip (
        "ANALOG: the circuit. SAMPLE: a recorded hit. LAYER: both together, balanced with BLEND.");
    // The index passed in is ignored; updateSourceMode reads sourceChoice.selected itself.
    sourceChoice.onChange = [this] (int) { updateSourceMode(); };

    // These lambdas read the palette each time they are called rather than keeping a colour from
    // now.
    muteButton.colourFn = [] { return ThemePalette::accent; };
    soloButton.colourFn = [] { return ThemePalette::teal; };
    reverseButton.colourFn = [] { return themeAccentColour(); };
    muteButton.setTooltip ("Mute this drum (automatable)");
    soloButton.setTooltip ("Solo this drum");
    reverseButton.setTooltip ("Play the sample backwards");
    loadButton.setTooltip ("Load your own WAV / AIFF / FLAC onto this drum (or drop a file on a pad)");
    // Loads onto the editor's selected drum as it is at click time.
    loadButton.onClick = [this] { editor.loadSampleFor (editor.selectedDrum); };

    const std::pair<Knob*, const char*> tips[] = {
        { &tuneKnob, "Tunes the whole drum: the analog voice and the sample move together" },
        { &toneKnob, "Colour of the whole drum. On the analog voice it shapes the circuit (on the kick it adds "
                     "harmonics); on the sample, left is darker and right is brighter" },
        { &decayKnob, "How long the analog voice rings" },
        { &snapKnob, "Attack: click, snare wires, stick, noise" },
        { &sweepKnob, "How far the pitch drops at the start of the hit. Push it up for a 80s electronic-tom 'pew'; "
                      "on the Sub kick it's the slide" },
        { &sampleTuneKnob, "Extra tuning for the sample alone, on top of TUNE" },
        { &sampleDecayKnob, "Fade the sample out sooner (100 = play it all)" },
        { &blendKnob, "Layer mode: balance between the analog voice and the sample" },
        { &driveKnob, "Saturation for this drum" },
        { &gritKnob, "Early-80s 8-bit sample machine crunch: lower rate, companded 8-bit" },
    };
    for (auto& [knob, tip] : tips)
        knob->slider.setTooltip (tip);

    sampleMenu.setTooltip ("Built-in samples (any sample works on any drum) or your own");
    outputMenu.setTooltip (
        "Which output this drum plays from. In " + hostName (false)
        + ": make an audio track, set Audio From to Bexil, then pick the drum's out (2 Kick ... 13 Perc). An out "
        + hostName (false) + " has switched off plays on Main.");
    // Each bus gets id bus + 1, so bus 0 is id 1; a bus with an empty name is left out, which can
    // leave gaps in the ids.
    for (int bus = 0; bus < numOutputBuses; ++bus)
        if (auto name = outputBusName (bus); name.isNotEmpty())
            outputMenu.addItem (name, bus + 1);

    for (auto* c : std::initializer_list<juce::Component*> { &sourceChoice, &muteButton, &soloButton, &tuneKnob,
                                                             &toneKnob, &decayKnob, &snapKnob, &sweepKnob, &modelMenu,
                                                             &sampleMenu, &outputMenu, &loadButton, &reverseButton,
                                                             &sampleTuneKnob, &sampleDecayKnob, &blendKnob, &driveKnob,
                                                             &gritKnob, &levelKnob, &panKnob, &scope })
        addAndMakeVisible (c);
    // The output menu shows only when there is more than one output bus, the same test the cog
    // menu uses for its routing section.
    outputMenu.setVisible (editor.processor.getBusCount (false) > 1);
}

SoundPanel::~SoundPanel()
{
    // Bindings first: they talk to the boxes and buttons declared before them.
    muteAttachment.reset();
    soloAttachment.reset();
    reverseAttachment.reset();
    modelAttachment.reset();
    sampleAttachment.reset();
    outputAttachment.reset();
}

// All twelve knobs, SWEEP included even while it is hidden, so each one gets its colour.
std::vector<Knob*> SoundPanel::knobs()
{
    return { &tuneKnob,  &toneKnob,   &decayKnob, &snapKnob,  &sweepKnob, &sampleTuneKnob,
             &sampleDecayKnob, &blendKnob, &driveKnob, &gritKnob, &levelKnob, &panKnob };
}

//==============================================================================
void SoundPanel::showDrum (int drum)
{
    // Stores the clamped index, so the other methods never see one out of range.
    const int d = clampPad (drum);
    shownDrum = d;
    auto& state = editor.processor.parameters;
    // Builds this drum's id for a parameter suffix via padParamId.
    const auto id = [d] (const char* suffix) { return padParamId (d, suffix); };

    sourceChoice.attach (state, id ("src"));
    tuneKnob.attach (state, id ("tune"));
    toneKnob.attach (state, id ("tone"));
    decayKnob.attach (state, id ("decay"));
    snapKnob.attach (state, id ("snap"));

    // A hidden SWEEP keeps its old binding: it can't be touched while hidden.
    sweepKnob.setVisible (padHasSweep (d));
    if (padHasSweep (d))
        sweepKnob.attach (state, id ("sweep"));

    sampleTuneKnob.attach (state, id ("stune"));
    sampleDecayKnob.attach (state, id ("sdecay"));
    blendKnob.attach (state, id ("blend"));
    driveKnob.attach (state, id ("drive"));
    gritKnob.attach (state, id ("grit"));
    levelKnob.attach (state, id ("level"));
    panKnob.attach (state, id ("pan"));

    // The old binding goes before the new one is made; if the state has no such parameter, the
    // button is left unbound.
    const auto toggle = [&state] (std::unique_ptr<ToggleAttachment>& attachment, const juce::String& parameterId,
                                  juce::Button& button)
    {
        attachment.reset();
        if (auto* parameter = state.getParameter (parameterId))
            attachment = std::make_unique<ToggleAttachment> (*parameter, button);
    };
    toggle (muteAttachment, id ("mute"), muteButton);
    toggle (soloAttachment, id ("solo"), soloButton);
    toggle (reverseAttachment, id ("rev"), reverseButton);

    // On a drum without a model the menu is left empty, hidden and unbound.
    modelAttachment.reset();
    modelMenu.clear (juce::dontSendNotification);
    modelMenu.setVisible (padHasModel (d));
    if (padHasModel (d))
    {
        // Drum 0 lists the kick models, every other drum the percussion ones; ids start at 1.
        modelMenu.addItemList (d == 0 ? kickModelChoices() : percModelChoices(), 1);
        modelMenu.setTooltip (d == 0 ? "Boom: the classic long boom. Punch: punchy, bigger pitch drop. Sub: deep "
                                       "bass kick that slides, holds, then fades"
                                     : "Which percussion circuit the analog PERC voice uses");
        modelAttachment = ChoiceAttachment::create (state, id ("model"), modelMenu);
    }

    // Rebinding picks up this drum's output; the menu items stay as the constructor built them.
    outputAttachment = ChoiceAttachment::create (state, id ("out"), outputMenu);

    fillSampleBox();

    updateKnobColours();
    // Forgetting the last mode makes updateSourceMode apply its enabled states again, even when
    // the new drum uses the same mode.
    lastSourceMode = -1;
    // Runs after SWEEP's visibility was set, so the analog row has two or three knobs as fits this
    // drum.
    layoutAnalogKnobs();
    updateSourceMode();
    repaint();
}

// Lists the factory samples under one heading per voice, starting with the shown drum's own voice,
// then the user sample, and binds the menu last.
void SoundPanel::fillSampleBox()
{
    const int d = clampPad (shownDrum);
    sampleAttachment.reset();
    sampleMenu.clear (juce::dontSendNotification);

    for (int k = 0; k < numPads; ++k)
    {
        // The headings rotate from the shown drum: with d = 2 they run from voice 2 up, then wrap
        // to voices 0 and 1.
        const auto category = voiceShortName ((k + d) % numPads);
        sampleMenu.addSectionHeading (category);
        // Every heading scans the whole factory table and keeps the rows whose category matches; a
        // factory sample's id is its table index plus 1.
        for (int i = 0; i < numFactorySamples; ++i)
        {
            const auto& row = factorySamples[(size_t) i];
            if (juce::String (row.category.data(), row.category.size()) == category)
                sampleMenu.addItem (juce::String (row.displayName.data(), row.displayName.size()), i + 1);
        }
    }

    sampleMenu.addSeparator();
    // The listed sample is kept so pollUserSample can tell when the drum's sample changes.
    const auto user = editor.processor.getUserSample (d);
    listedUserSample = user;
    if (user != nullptr)
        sampleMenu.addItem ("Yours: " + shownName (user->name), userSampleItem);
    else
        sampleMenu.addItem ("Your sample (load one)", userSampleItem);
    // Without a user sample the item is a disabled prompt.
    sampleMenu.setItemEnabled (userSampleItem, user != nullptr);

    // The binding comes after the items exist, so it can select the stored choice.
    sampleAttachment = ChoiceAttachment::create (editor.processor.parameters, padParamId (d, "smp"), sampleMenu);
}

void SoundPanel::pollUserSample()
{
    // Nothing is listed before the first showDrum.
    if (shownDrum < 0)
        return;
    // The weak reference tells a new sample from the old one even when it reuses the old one's address.
    if (editor.processor.getUserSample (shownDrum) != listedUserSample.lock())
        fillSampleBox();
}

void SoundPanel::updateSourceMode()
{
    // Analog controls turn off in sample mode, sample controls in analog mode, and BLEND is on
    // only in layer mode.
    const int m = sourceChoice.selected;
    if (m != lastSourceMode)
    {
        lastSourceMode = m;
        for (auto* c : std::initializer_list<juce::Component*> { &decayKnob, &snapKnob, &sweepKnob, &modelMenu })
            c->setEnabled (m != sourceSample);
        for (auto* c : std::initializer_list<juce::Component*> { &sampleTuneKnob, &sampleDecayKnob, &sampleMenu,
                                                                 &reverseButton })
            c->setEnabled (m != sourceAnalog);
        blendKnob.setEnabled (m == sourceLayer);
        repaint();
    }
    // The scope is polled on every call, even when the mode did not change.
    scope.poll();
}

void SoundPanel::updateKnobColours()
{
    for (auto* knob : knobs())
        knob->setColourRole (juce::jmax (shownDrum, 0));
    repaint();
}

//==============================================================================
void SoundPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // b is the width inside 12 pixels of margin on each side, or 0 below 25 pixels; at w = 800 it
    // is 776.
    const int b = w < 25 ? 0 : w - 24;

    // With h = 48 or more the top row is 28 high. At b = 776 the source choice sits at x 242, 260
    // wide, SOLO at 758 and MUTE at 722.
    const int topHeight = juce::jmax (juce::jmin (h, 48) - 20, 0);
    sourceChoice.setBounds (12 + juce::jmin (b, 230), 10, juce::jmin (juce::jmax (b - 230, 0), 260), topHeight);
    soloButton.setBounds (12 + b - 30, 10, 30, topHeight);
    muteButton.setBounds (12 + b - 66, 10, 30, topHeight);

    // The first row is up to 122 high: PITCH up to 172 wide, ANALOG up to 262, SAMPLE the rest. At
    // b = 776 that is 172, 262 and 326.
    const int h1 = juce::jmax (juce::jmin (h - 48, 122), 0);
    const int pitchW = juce::jmin (b, 172);
    const int rest1 = juce::jmax (b - pitchW - 8, 0);
    const int analogW = juce::jmin (rest1, 262);
    pitchArea = { 12, 48, pitchW, h1 };
    analogArea = { 12 + pitchW + 8, 48, analogW, h1 };
    sampleArea = { analogArea.getRight() + 8, 48, juce::jmax (rest1 - analogW - 8, 0), h1 };

    // The second row starts 8 below the first and is up to 114 high; OUTPUT takes up to 330 and
    // the scope the rest.
    const int y2 = 48 + h1 + 8;
    const int h2 = juce::jmax (juce::jmin (h - y2 - 10, 114), 0);
    const int outputW = juce::jmin (b, 330);
    outputArea = { 12, y2, outputW, h2 };
    scope.setBounds (12 + outputW + 8, y2, juce::jmax (b - outputW - 8, 0), h2);

    const auto knobRow = [] (juce::Rectangle<int> box, std::initializer_list<Knob*> row)
    {
        // The 26-pixel top trim keeps the box title clear; integer division leaves any spare
        // pixels at the right end.
        const auto inner = box.withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (26).withTrimmedBottom (6);
        const int cw = inner.getWidth() / (int) row.size();
        int x = inner.getX();
        for (auto* knob : row)
        {
            knob->setBounds (x, inner.getY(), cw, inner.getHeight());
            x += cw;
        }
    };
    knobRow (pitchArea, { &tuneKnob, &toneKnob });
    knobRow (outputArea, { &driveKnob, &gritKnob, &levelKnob, &panKnob });

    // The menu is up to 160 wide; LOAD is 84 wide and REVERSE takes what is left of the menu's
    // width after it.
    const int menuW = juce::jmin (sampleArea.getWidth() - 20, 160);
    sampleMenu.setBounds (sampleArea.getX() + 10, sampleArea.getY() + 34, menuW, 26);
    loadButton.setBounds (sampleMenu.getX(), sampleMenu.getBottom() + 10, 84, 26);
    reverseButton.setBounds (loadButton.getRight() + 8, loadButton.getY(), juce::jmax (menuW - 92, 0), 26);
    const int sx = sampleMenu.getRight() + 6;
    // The three sample knobs split the space right of the menu into equal thirds.
    const int scw = juce::jmax (sampleArea.getRight() - 10 - sx, 0) / 3;
    sampleTuneKnob.setBounds (sx, sampleArea.getY() + 32, scw, 84);
    sampleDecayKnob.setBounds (sx + scw, sampleArea.getY() + 32, scw, 84);
    blendKnob.setBounds (sx + 2 * scw, sampleArea.getY() + 32, scw, 84);

    outputMenu.setBounds (outputArea.getRight() - 118, outputArea.getY() + 5, 108, 20);

    // Placed last, once analogArea is known.
    layoutAnalogKnobs();
}

// Places DECAY and SNAP, plus SWEEP when visible, centred in the analog box.
void SoundPanel::layoutAnalogKnobs()
{
    std::vector<Knob*> row { &decayKnob, &snapKnob };
    if (sweepKnob.isVisible())
        row.push_back (&sweepKnob);

    const int inner = analogArea.getWidth() - 16;
    // Columns are always a third of the inner width, so two knobs keep the size of three. At a
    // width of 262 the inner width is 246 and each column 82, so a pair starts 41 pixels in.
    const int cw = inner / 3;
    int x = analogArea.getX() + 8 + (inner - (int) row.size() * cw) / 2;
    for (auto* knob : row)
    {
        knob->setBounds (x, analogArea.getY() + 26, cw, analogArea.getHeight() - 32);
        x += cw;
    }
    // The model menu sits at the top right of the analog box.
    modelMenu.setBounds (analogArea.getRight() - 96, analogArea.getY() + 5, 86, 20);
}

//==============================================================================
void SoundPanel::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds());

    const int d = clampPad (shownDrum);
    // Clamped so a stray selection still draws one of the three captions.
    const int source = juce::jlimit (0, 2, sourceChoice.selected);
    g.setColour (padColour (d));
    drawSpacedText (g, voiceShortName (d), 18.0f, 14.0f, 18.0f, 2.2f);

    g.setColour (ThemePalette::textLabel);
    g.setFont (uiFont (11.0f, false));
    g.drawText (sourceCaption (source), 120, 14, 106, 20, juce::Justification::centredLeft, true);

    drawBox (g, pitchArea, "PITCH & TONE", true, padColour (d));
    g.setColour (ThemePalette::textDim);
    g.setFont (uiFont (9.5f, true));
    {
        // Our fonts can be wider than the ones the panel was drawn for: the tag gives way to the spaced title
        // rather than run into it, squeezed if it must.
        const juce::String title ("PITCH & TONE");
        const float titleEnd = (float) pitchArea.getX() + 12.0f + textWidth (uiFont (10.5f, true), title)
                               + 1.2f * (float) title.length();
        // The tag starts 84 from the box's right edge but never closer than 6 pixels after the
        // estimated end of the title; drawFittedText may squeeze it to 60% width.
        const int left = std::max (pitchArea.getRight() - 84, (int) std::ceil (titleEnd) + 6);
        g.drawFittedText ("BOTH LAYERS", left, pitchArea.getY() + 6, std::max (pitchArea.getRight() - 10 - left, 0),
                          14, juce::Justification::centredRight, 1, 0.6f);
    }

    // The analog box is drawn active unless the mode is SAMPLE, and the sample box unless it is
    // ANALOG, the same tests updateSourceMode uses.
    drawBox (g, analogArea, "ANALOG", source != sourceSample, juce::Colours::transparentBlack);
    drawBox (g, sampleArea, sampleBoxTitle (source), source != sourceAnalog,
             themeAccentColour());
    drawBox (g, outputArea, "OUTPUT", true, juce::Colours::transparentBlack);
}

juce::String SoundPanel::sourceCaption (int source)
{
    return source == sourceSample ? "Sample" : source == sourceLayer ? "Analog + sample" : "Analog circuit";
}

juce::String SoundPanel::sampleBoxTitle (int source) { return source == sourceLayer ? "SAMPLE + BLEND" : "SAMPLE"; }

bool SoundPanel::isInterestedInFileDrag (const juce::StringArray&) { return true; }

// Any drag is accepted; only the first file is tried, on the selected drum, and a failure shows
// the loader's message.
void SoundPanel::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.isEmpty())
        return;
    // showDrum then runs again, so the sample list shows the new user sample.
    if (editor.takeSampleFile (editor.selectedDrum, juce::File (files[0]), "LOADED "))
        showDrum (editor.selectedDrum);
}

//==============================================================================
float Scope::ringEntry (const PadEngine& engine, int index, int n, int i)
{
    constexpr int size = PadEngine::ringSize;
    return engine.peakRing[(((index - n + i) % size) + size) % size].load (std::memory_order_relaxed);
}

// Takes the last n peaks, each clamped to 0..1 and square-rooted so quiet hits still show: a peak
// of 0.25 draws at 0.5.
std::vector<float> Scope::envelope (const PadEngine& engine, int n)
{
    n = juce::jlimit (0, PadEngine::ringSize, n);
    const int index = engine.ringIndex.load (std::memory_order_relaxed);
    std::vector<float> levels ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const float peak = ringEntry (engine, index, n, i);
        // NaN fails both comparisons of jlimit's clamp; keep it out of the path.
        levels[(size_t) i] = std::sqrt (juce::jlimit (0.0f, 1.0f, std::isfinite (peak) ? peak : 0.0f));
    }
    return levels;
}

// Skips work while the drum and its ring position are unchanged; otherwise it checks whether the
// last n peaks are all silent.
void Scope::poll()
{
    const int drum = clampPad (editor.selectedDrum);
    const auto& engine = editor.processor.padEngines[(size_t) drum];
    const int index = engine.ringIndex.load (std::memory_order_relaxed);
    if (drum == shownDrum && index == shownIndex)
        return;

    const int n = juce::jlimit (0, PadEngine::ringSize, getWidth() - 12);
    bool silent = true;
    for (int i = 0; i < n && silent; ++i)
    {
        // A NaN peak fails this test, so it counts as silence.
        silent = ! (ringEntry (engine, index, n, i) > 0.0f);
    }

    // The last frame that still showed sound must be followed by a silent one.
    if (drum != shownDrum || ! silent || ! shownSilent)
        repaint();
    // Remembering silence means a run of silent frames repaints only once.
    shownDrum = drum;
    shownIndex = index;
    shownSilent = silent;
}

void Scope::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int d = clampPad (editor.selectedDrum);
    const auto c = padColour (d);

    drawBox (g, getLocalBounds(), {}, true, juce::Colours::transparentBlack);

    // A faint grid, one line every 18 pixels each way, drawn stronger on the paper theme.
    g.setColour (c.withAlpha ((juce::uint8) (ThemePalette::isPaper ? 31 : 15)));
    if (h - 4 > 4)
        for (int x = 12; x < w - 4; x += 18)
            g.fillRect (x, 4, 1, h - 8);
    if (w - 4 > 4)
        for (int y = 10; y < h - 4; y += 18)
            g.fillRect (4, y, w - 8, 1);

    // n is the drawing width minus 12, capped at the ring size; envelope clamps a negative width
    // to 0.
    const auto levels = envelope (editor.processor.padEngines[(size_t) d], juce::jmin (w - 12, PadEngine::ringSize));
    const int n = (int) levels.size();
    // The centre sits 4 pixels below the middle, and a full level reaches 38% of the height on
    // each side.
    const float yc = (float) h * 0.5f + 4.0f;
    const float amplitude = 0.38f * (float) h;
    const auto edge = ThemePalette::isPaper ? c.darker (0.25f) : c.brighter (0.15f);

    if (n > 0)
    {
        // Spreads the n points across w - 12 pixels from x = 6.
        const auto xAt = [w, n] (int i) { return 6.0f + (float) (w - 12) * (float) i / (float) n; };
        // body is one closed shape, out along the top edge and back along the bottom, for the
        // fill; upper and lower are stroked on their own so the closing sides get no outline.
        juce::Path body, upper, lower;
        body.startNewSubPath (6.0f, yc);
        for (int i = 0; i < n; ++i)
        {
            const float x = xAt (i), y = yc - amplitude * levels[(size_t) i];
            body.lineTo (x, y);
            if (i == 0)
                upper.startNewSubPath (x, y);
            else
                upper.lineTo (x, y);
        }
        for (int i = n - 1; i >= 0; --i)
            body.lineTo (xAt (i), yc + amplitude * levels[(size_t) i]);
        body.closeSubPath();
        for (int i = 0; i < n; ++i)
        {
            const float x = xAt (i), y = yc + amplitude * levels[(size_t) i];
            if (i == 0)
                lower.startNewSubPath (x, y);
            else
                lower.lineTo (x, y);
        }

        g.setColour (c.withAlpha ((juce::uint8) (ThemePalette::isPaper ? 41 : 31)));
        g.fillPath (body);
        g.setColour (edge);
        const juce::PathStrokeType stroke (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        g.strokePath (upper, stroke);
        g.strokePath (lower, stroke);
    }

    // The centre line is drawn only when the scope is wider than 12 pixels.
    if (w - 6 > 6)
    {
        g.setColour (edge.withAlpha ((juce::uint8) 0x59));
        g.fillRect (6, (int) yc, w - 12, 1);
    }

    g.setColour (ThemePalette::textLabel);
    drawSpacedText (g, "SCOPE", 12.0f, 7.0f, 10.5f, 1.2f);
}

} // namespace bexil
