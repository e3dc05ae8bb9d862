/*
 * Tests saving and loading kit files through the processor, in a temporary documents folder.
 * KitFiles writes document text to a file and loads it, reads the kit name under the shared state
 * lock, and compares two KitDef values field by field. KitFileUserSamples adds a samples folder
 * holding two WAV files and a text file with a .wav name. Round trips apply a kit, capture it,
 * save it, apply another kit, then load and capture again, so any value the load fails to set
 * shows as a difference. Loading cases check which attributes are read and how numbers are parsed,
 * and that a refused document leaves the kit and its name untouched.
 */
#include "engine/FactoryKits.h"
#include "engine/FactorySampleTable.h"
#include "engine/Samples.h"
#include "state/KitFile.h"
#include "state/SafeXml.h"
#include "tests/support/ProcessorFixture.h"
#include "tests/support/TempDocumentsFolder.h"
#include "tests/support/WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace bexil::test
{
namespace
{

class KitFiles : public ProcessorFixture
{
protected:
    /** Writes a kit document into the temporary folder and loads it. */
    bool loadKitText (const juce::String& text, const juce::String& fileName = "Test.bexilkit")
    {
        // The file goes in the documents root, not its Kits folder, so loading is tested from an
        // arbitrary path. EXPECT is used here rather than ASSERT because gtest's ASSERT macros
        // cannot be used in a function that returns a value.
        const auto file = documents.folder.getChildFile (fileName);
        EXPECT_TRUE (file.replaceWithText (text));
        return processor->loadKitFile (file);
    }

    juce::String kitName() const
    {
        // kitName is copied while sharedStateLock is held, so the returned string is taken under
        // the processor's lock.
        const juce::ScopedLock lock (processor->sharedStateLock);
        return processor->kitName;
    }

    // Returns the current value of one pad's named parameter as padParamValue reports it; tests
    // cast it to int for choice parameters such as smp.
    float param (int pad, const char* name) const { return processor->padParamValue (pad, name); }

    // Checks comp within 1e-6 and, on every pad, src, smp, rev and model exactly and the twelve
    // float fields listed below within 1e-5. The message carries the case text and the pad index,
    // so a failure points at one value.
    static void expectSameKit (const KitDef& actual, const KitDef& expected, const juce::String& what)
    {
        EXPECT_NEAR (actual.comp, expected.comp, 1.0e-6f) << what;
        for (size_t i = 0; i < actual.pads.size(); ++i)
        {
            const auto& a = actual.pads[i];
            const auto& e = expected.pads[i];
            const auto where = what + " pad " + juce::String ((int) i);
            EXPECT_EQ (a.src, e.src) << where;
            EXPECT_EQ (a.smp, e.smp) << where;
            EXPECT_EQ (a.rev, e.rev) << where;
            EXPECT_EQ (a.model, e.model) << where;
            // Pointers to members let a single loop check each float field of KitPad in turn.
            for (auto field :
                 {&KitPad::tune, &KitPad::decay, &KitPad::tone, &KitPad::snap, &KitPad::stune, &KitPad::sdecay,
                  &KitPad::blend, &KitPad::level, &KitPad::pan, &KitPad::drive, &KitPad::grit, &KitPad::sweep})
                EXPECT_NEAR (a.*field, e.*field, 1.0e-5f) << where;
        }
    }

    // Temporary documents folder; its kits() folder is where saveKitFile puts files in these
    // tests.
    TempDocumentsFolder documents;
};

// Factory kit 0 as a file: the exact text, line ends and wrapping of JUCE's default XML format.
const char* const classicKitFile = R"(<?xml version="1.0" encoding="UTF-8"?>

<BEXILKIT name="Bexil Classic" version="2" comp="0.2000000029802322">
  <PAD i="0" src="2" tune="0.0" decay="0.6000000238418579" tone="0.300000011920929"
       snap="0.3499999940395355" smp="Crunch Kick" stune="0.0" sdecay="1.0"
       rev="0" blend="0.3499999940395355" level="-1.5" pan="0.0" drive="0.0"
       grit="0.0" model="0" sweep="0.5"/>
  <PAD i="1" src="2" tune="0.0" decay="0.5" tone="0.5" snap="0.550000011920929"
       smp="Crunch Snare" stune="0.0" sdecay="1.0" rev="0" blend="0.6000000238418579"
       level="-2.0" pan="0.0" drive="0.0" grit="0.0" model="0" sweep="0.5"/>
  <PAD i="2" src="1" tune="0.0" decay="0.5" tone="0.5" snap="0.5" smp="Crunch Rim"
       stune="0.0" sdecay="1.0" rev="0" blend="0.5" level="0.0" pan="0.0"
       drive="0.0" grit="0.0" model="0" sweep="0.5"/>
  <PAD i="3" src="0" tune="0.0" decay="0.449999988079071" tone="0.5"
       snap="0.5" smp="Studio Clap" stune="0.0" sdecay="1.0" rev="0"
       blend="0.5" level="0.0" pan="0.0" drive="0.0" grit="0.0" model="0"
       sweep="0.5"/>
  <PAD i="4" src="1" tune="0.0" decay="0.5" tone="0.5" snap="0.5" smp="Crunch Hat"
       stune="0.0" sdecay="1.0" rev="0" blend="0.5" level="-3.0" pan="0.1499999761581421"
       drive="0.0" grit="0.0" model="0" sweep="0.5"/>
  <PAD i="5" src="1" tune="0.0" decay="0.5" tone="0.5" snap="0.5" smp="Crunch Open"
       stune="0.0" sdecay="1.0" rev="0" blend="0.5" level="-4.0" pan="0.1499999761581421"
       drive="0.0" grit="0.0" model="0" sweep="0.5"/>
  <PAD i="6" src="0" tune="0.0" decay="0.5" tone="0.5" snap="0.5" smp="Studio Tom Lo"
       stune="0.0" sdecay="1.0" rev="0" blend="0.5" level="0.0" pan="-0.25"
       drive="0.0" grit="0.0" model="0" sweep="0.5"/>
  <PAD i="7" src="0" tune="0.0" decay="0.5" tone="0.5" snap="0.5" smp="Studio Tom Mid"
       stune="0.0" sdecay="1.0" rev="0" blend="0.5" level="0.0" pan="0.0"
       drive="0.0" grit="0.0" model="0" sweep="0.5"/>
  <PAD i="8" src="0" tune="0.0" decay="0.5" tone="0.5" snap="0.5" smp="Studio Tom Hi"
       stune="0.0" sdecay="1.0" rev="0" blend="0.5" level="0.0" pan="0.25"
       drive="0.0" grit="0.0" model="0" sweep="0.5"/>
  <PAD i="9" src="1" tune="0.0" decay="0.5" tone="0.5" snap="0.5" smp="Crunch Crash"
       stune="0.0" sdecay="1.0" rev="0" blend="0.5" level="-6.0" pan="0.0"
       drive="0.0" grit="0.0" model="0" sweep="0.5"/>
  <PAD i="10" src="0" tune="0.0" decay="0.5" tone="0.5" snap="0.5" smp="Cowbell"
       stune="0.0" sdecay="1.0" rev="0" blend="0.5" level="-6.0" pan="0.0"
       drive="0.0" grit="0.0" model="0" sweep="0.5"/>
  <PAD i="11" src="1" tune="0.0" decay="0.5" tone="0.5" snap="0.5" smp="Crunch Tamb"
       stune="0.0" sdecay="1.0" rev="0" blend="0.5" level="-4.0" pan="-0.199999988079071"
       drive="0.0" grit="0.0" model="0" sweep="0.5"/>
</BEXILKIT>
)";

// Applying factory kit 0 and saving it under its own name must give the text above byte for byte.
TEST_F (KitFiles, FactoryKitZeroIsWrittenExactly)
{
    applyKit (*processor, factoryKits()[0]);
    ASSERT_EQ (processor->saveKitFile ("Bexil Classic"), SaveOutcome::saved);

    const auto file = documents.kits().getChildFile ("Bexil Classic.bexilkit");
    ASSERT_TRUE (file.existsAsFile());
    // The literal uses LF line ends while the saved file uses CR LF, so each \n becomes \r\n
    // before the comparison.
    const auto expected = juce::String (classicKitFile).replace ("\n", "\r\n");
    EXPECT_EQ (file.loadFileAsString(), expected);
}

TEST_F (KitFiles, EveryFactoryKitComesBackFromItsFile)
{
    const auto& kits = factoryKits();
    for (size_t k = 0; k < kits.size(); ++k)
    {
        // Each kit's state as captured before saving is the reference its reload must match.
        applyKit (*processor, kits[k]);
        const auto before = captureKit (*processor, kits[k].name);
        ASSERT_EQ (processor->saveKitFile (kits[k].name), SaveOutcome::saved) << kits[k].name;

        // Something else in between, so the load has to put every value back.
        applyKit (*processor, kits[(k + 7) % kits.size()]);
        // The file name is legalFileName of the kit name plus .bexilkit, which is where this test
        // expects saveKitFile to have written. The kit applied just before is the one seven places
        // on, wrapping round.
        ASSERT_TRUE (
            processor->loadKitFile (documents.kits().getChildFile (legalFileName (kits[k].name) + ".bexilkit")))
            << kits[k].name;

        expectSameKit (captureKit (*processor, kits[k].name), before, kits[k].name);
        // The load also sets the kit name from the document.
        EXPECT_EQ (kitName(), kits[k].name);
    }
}

TEST_F (KitFiles, SavingNamesTheFileAfterTheCleanedName)
{
    struct Case
    {
        juce::String typed;
        juce::String fileName;
    };
    // Characters not allowed in a file name are dropped, leading and trailing spaces are trimmed,
    // and an empty or blank name becomes Untitled.
    const Case cases[] = {
        {"Funk/Rock?", "FunkRock.bexilkit"},
        {"", "Untitled.bexilkit"},
        {"   ", "Untitled.bexilkit"},
        {"  Deep  ", "Deep.bexilkit"},
    };

    for (const auto& c : cases)
    {
        ASSERT_EQ (processor->saveKitFile (c.typed), SaveOutcome::saved) << c.typed;
        const auto file = documents.kits().getChildFile (c.fileName);
        // readXmlFile returns null when the file is missing or does not parse, which ASSERT_NE
        // stops on.
        const auto xml = readXmlFile (file);
        ASSERT_NE (xml, nullptr) << c.typed;
        // The document and the kit keep the name exactly as typed.
        EXPECT_EQ (xml->getStringAttribute ("name"), c.typed);
        EXPECT_EQ (kitName(), c.typed);
        // "" and "   " share a file; saved one after the other, the second would be refused.
        if (c.fileName == "Untitled.bexilkit")
        {
            ASSERT_TRUE (file.deleteFile());
        }
    }

    // Saving again under the same name overwrites the first file.
    setParameterValue (processor->parameters, padParamId (0, "decay"), 0.9f);
    // After the loop the Kits folder holds FunkRock and Deep, because both Untitled files were
    // deleted. Saving FunkRock again with pad 0's decay at 0.9 must replace that file, so the
    // count stays at 2.
    ASSERT_EQ (processor->saveKitFile ("Funk/Rock?"), SaveOutcome::saved);
    const auto xml = readXmlFile (documents.kits().getChildFile ("FunkRock.bexilkit"));
    ASSERT_NE (xml, nullptr);
    // The first PAD element is pad 0, so its decay attribute must now read 0.9.
    EXPECT_NEAR (xml->getChildByName ("PAD")->getDoubleAttribute ("decay"), 0.9, 1.0e-6);
    EXPECT_EQ (documents.kits().getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (KitFiles, AFailedSaveKeepsTheKitName)
{
    // The documents "folder" is a file, so no Kits folder can be made below it.
    const auto blocker = documents.folder.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    setDocumentsFolderOverride (blocker);

    // The save reports failed instead of throwing or pretending it saved.
    EXPECT_EQ (processor->saveKitFile ("Lost"), SaveOutcome::failed);
    // The name stays Bexil Classic, the name it had before the save was tried, because no file was
    // written.
    EXPECT_EQ (kitName(), "Bexil Classic");
    // Points the documents folder back at the temporary folder so later calls in the fixture use
    // it again.
    setDocumentsFolderOverride (documents.folder);
}

TEST_F (KitFiles, SavedPadsCarryTheirSourceModelAndSweep)
{
    setParameterValue (processor->parameters, padParamId (0, "src"), 2.0f);
    setParameterValue (processor->parameters, padParamId (0, "model"), 1.0f);
    setParameterValue (processor->parameters, padParamId (0, "sweep"), 0.25f);
    ASSERT_EQ (processor->saveKitFile ("Pads"), SaveOutcome::saved);

    const auto xml = readXmlFile (documents.kits().getChildFile ("Pads.bexilkit"));
    ASSERT_NE (xml, nullptr);
    // Child element n is pad n. Pad 0 carries the three changed values, and pad 1's model and
    // sweep keep their unchanged values.
    const auto* kick = xml->getChildElement (0);
    const auto* snare = xml->getChildElement (1);
    EXPECT_EQ (kick->getStringAttribute ("src"), "2");
    EXPECT_EQ (kick->getStringAttribute ("model"), "1");
    // Numbers are written in their shortest form, so 0.25 is written as "0.25" and 2 is written as
    // "2".
    EXPECT_EQ (kick->getStringAttribute ("sweep"), "0.25");
    EXPECT_EQ (snare->getStringAttribute ("model"), "0");
    EXPECT_EQ (snare->getStringAttribute ("sweep"), "0.5");
}

TEST_F (KitFiles, LoadingReadsWhatTheFileSaysAndDefaultsTheRest)
{
    // Builds the kit a load is expected to give: every field starts at its KitDef default except
    // smp, which starts at each pad's default factory sample. The case's changes are then applied
    // on top.
    const auto defaultKit = [] (std::function<void (KitDef&)> change)
    {
        KitDef kit;
        for (int pad = 0; pad < numPads; ++pad)
            kit.pads[(size_t) pad].smp = defaultFactorySample (pad);
        change (kit);
        return kit;
    };
    // Wraps PAD text in a BEXILKIT root named K. Attributes default to version 2; passing an empty
    // string leaves the version out, and the cases below treat that as version 1.
    const auto root = [] (const juce::String& inside, const juce::String& attributes = "version=\"2\"")
    { return "<BEXILKIT name=\"K\" " + attributes + ">" + inside + "</BEXILKIT>"; };

    struct Case
    {
        const char* what;
        juce::String text;
        std::function<void (KitDef&)> expected;
    };
    // A version-1 document stores a layered pad's stune relative to tune, so tune 5 and stune 3
    // load as 3 - 5 = -2. Version 2 documents and sample-only pads take stune as written. When two
    // PADs address pad 4, the later one's values win and unstated values return to their defaults.
    // The stunes are the exception and add up: 1 + 1.5 = 2.5.
    const Case cases[] = {
        {"no PAD children", root ("", ""), [] (KitDef&) {}},
        {"values and defaults",
         root ("<PAD i=\"3\" src=\"1\" tune=\"-3.5\" decay=\"0.25\" rev=\"yes\" level=\"-6\" model=\"1\"/>",
               "comp=\"0.7\""),
         [] (KitDef& k)
         {
             // comp 0.7 comes from the root element. On pad 3 the stated values apply, rev="yes"
             // reads as true, and every attribute not given stays at its default.
             k.comp = 0.7f;
             auto& p = k.pads[3];
             p.src = 1, p.tune = -3.5f, p.decay = 0.25f, p.rev = true, p.level = -6.0f;
         }},
        {"factory sample by exact name on another category's pad", root ("<PAD i=\"0\" smp=\"Studio Snare\"/>"),
         [] (KitDef& k) { k.pads[0].smp = 6; }},
        {"factory sample name in the wrong case", root ("<PAD i=\"0\" smp=\"studio snare\"/>"), [] (KitDef&) {}},
        {"version 1 layer: sample tune relative to tune", root ("<PAD i=\"2\" src=\"2\" tune=\"5\" stune=\"3\"/>", ""),
         [] (KitDef& k) { k.pads[2].src = 2, k.pads[2].tune = 5.0f, k.pads[2].stune = -2.0f; }},
        {"version 2 layer", root ("<PAD i=\"2\" src=\"2\" tune=\"5\" stune=\"3\"/>"),
         [] (KitDef& k) { k.pads[2].src = 2, k.pads[2].tune = 5.0f, k.pads[2].stune = 3.0f; }},
        {"version 1 sample pad", root ("<PAD i=\"2\" src=\"1\" tune=\"5\" stune=\"3\"/>", "version=\"1\""),
         [] (KitDef& k) { k.pads[2].src = 1, k.pads[2].tune = 5.0f, k.pads[2].stune = 3.0f; }},
        {"PAD index out of range or missing",
         root ("<PAD i=\"12\" tune=\"4\"/><PAD i=\"-1\" tune=\"4\"/><PAD tune=\"4\"/>"), [] (KitDef&) {}},
        {"the later of two PADs for one pad wins, sample tunes add up",
         root ("<PAD i=\"4\" tune=\"2\" stune=\"1\" level=\"-3\"/><PAD i=\"4\" decay=\"0.2\" stune=\"1.5\"/>"),
         [] (KitDef& k) { k.pads[4].decay = 0.2f, k.pads[4].stune = 2.5f; }},
        {"numbers that are not finite take the defaults",
         root ("<PAD i=\"1\" tune=\"nan\" decay=\"inf\" level=\"-1e999\" pan=\"1e300\" stune=\"-inf\"/>",
               "comp=\"NaN\""),
         [] (KitDef&) {}},
        {"numbers read as JUCE reads them, in any locale",
         root ("<PAD i=\"1\" decay=\"1e-400\" level=\"-.5e1\" tone=\" +0.25xyz\" snap=\"1e99999999999\" "
               "blend=\"0x10\" tune=\"1,5\" sdecay=\"5.E-1\" drive=\"-\" grit=\"..1\"/>"),
         [] (KitDef& k)
         {
             // 1e-400 underflows to 0 and -.5e1 gives -5. " +0.25xyz" skips the space and sign and
             // ignores the trailing text. 0x10 stops at the x and gives 0, "1,5" stops at the
             // comma and gives 1, and 5.E-1 gives 0.5. 1e99999999999 is infinite, so snap keeps
             // its default.
             auto& p = k.pads[1];
             p.decay = 0.0f, p.level = -5.0f, p.tone = 0.25f, p.blend = 0.0f, p.tune = 1.0f, p.sdecay = 0.5f;
         }},
        {"integers read like atoi",
         root ("<PAD i=\" 5x\" src=\"+2abc\" model=\"-2147483649\"/><PAD i=\"2147483648\" src=\"1\"/>"
               "<PAD i=\"x\" tune=\"4\"/>"),
         [] (KitDef& k) { k.pads[5].src = 2, k.pads[0].tune = 4.0f; }},
        {"attribute names are case-sensitive", root ("<PAD I=\"0\" tune=\"3\"/><PAD i=\"1\" Tune=\"3\"/>"),
         [] (KitDef&) {}},
        {"other elements are ignored", root ("<pad i=\"0\" tune=\"3\"/><X><PAD i=\"1\" tune=\"3\"/></X>text"),
         [] (KitDef&) {}},
    };

    // Integer attributes parse like atoi: " 5x" is 5, "+2abc" is 2, and "x" is 0, so that last
    // PAD's tune of 4 lands on pad 0. Attribute and element names are matched with exact case, and
    // only PAD elements directly under the root count.
    for (const auto& c : cases)
    {
        applyKit (*processor, factoryKits()[1]); // a kit unlike the defaults, so every value has to be set
        ASSERT_TRUE (loadKitText (c.text)) << c.what;
        auto expected = defaultKit (c.expected);
        // Parameters keep their legal values only: a source, model or level outside its range is snapped.
        expectSameKit (captureKit (*processor, "K"), expected, c.what);
        EXPECT_EQ (kitName(), "K") << c.what;
    }
}

TEST_F (KitFiles, TheKitNameComesFromTheFileOrItsName)
{
    // With no name attribute the name is the file name without its extension. An empty name
    // attribute is kept as empty, and entities such as &amp; are decoded.
    ASSERT_TRUE (loadKitText ("<BEXILKIT version=\"2\"/>", "Groove.bexilkit"));
    EXPECT_EQ (kitName(), "Groove");
    ASSERT_TRUE (loadKitText ("<BEXILKIT name=\"\" version=\"2\"/>", "Groove.bexilkit"));
    EXPECT_EQ (kitName(), "");
    ASSERT_TRUE (loadKitText ("<BEXILKIT name=\"A &amp; B\"/>", "Groove.bexilkit"));
    EXPECT_EQ (kitName(), "A & B");
}

TEST_F (KitFiles, WhatIsNotAKitChangesNothing)
{
    applyKit (*processor, factoryKits()[3]);
    // Factory kit 3 and its captured state are what every refused load must leave in place.
    const auto before = captureKit (*processor, "Before");

    // The cases are another root element, the root in lower case, an unclosed root, text that is
    // not XML, and an empty file; each one is refused.
    const juce::String texts[] = {
        "<BEXILBEAT name=\"Beat\" data=\"L16 S0 W50\"/>",
        "<bexilkit name=\"Lower\"><PAD i=\"0\" tune=\"5\"/></bexilkit>",
        "<BEXILKIT name=\"Broken\"><PAD i=\"0\" tune=\"5\"/>",
        "not xml at all",
        "",
    };
    for (const auto& text : texts)
    {
        EXPECT_FALSE (loadKitText (text)) << text;
        expectSameKit (captureKit (*processor, "Before"), before, text);
        EXPECT_EQ (kitName(), factoryKits()[3].name) << text;
    }

    // A file that does not exist and a folder are refused as well.
    EXPECT_FALSE (processor->loadKitFile (documents.folder.getChildFile ("missing.bexilkit")));
    EXPECT_FALSE (processor->loadKitFile (documents.folder));
}

class KitFileUserSamples : public KitFiles
{
protected:
    // Creates the samples folder with WAV files of 2000 and 1000 frames, and a text file named
    // like a WAV.
    void SetUp() override
    {
        KitFiles::SetUp();
        samples.createDirectory();
        goodWav = writeWav (samples.getChildFile ("Clap Loop.wav"), 2000);
        otherWav = writeWav (samples.getChildFile ("Other.wav"), 1000);
        brokenWav = samples.getChildFile ("Broken.wav");
        ASSERT_TRUE (brokenWav.replaceWithText ("this is not audio"));
    }

    // Builds a one-pad kit whose pad asks for a user sample at userPath. userName holds a value
    // the loader must not use. Double quotes in the path are written as &quot; so they cannot end
    // the attribute.
    juce::String kitWithUserPad (int pad, const juce::String& userPath)
    {
        return "<BEXILKIT name=\"U\" version=\"2\"><PAD i=\"" + juce::String (pad) +
               "\" src=\"1\" smp=\"user\" userName=\"Ignored\" userPath=\"" +
               juce::XmlElement::createTextElement (userPath)->getText().replace ("\"", "&quot;") + "\"/></BEXILKIT>";
    }

    // Built from documents, which is initialised first because it belongs to the KitFiles base.
    const juce::File samples{documents.folder.getChildFile ("samples")};
    juce::File goodWav, otherWav, brokenWav;
};

TEST_F (KitFileUserSamples, UserSamplesAreReloadedFromTheirPath)
{
    ASSERT_TRUE (loadKitText (kitWithUserPad (3, goodWav.getFullPathName())));
    // Once the file loads, the pad's smp parameter holds userSampleChoice.
    EXPECT_EQ ((int) param (3, "smp"), userSampleChoice);
    const auto sample = processor->getUserSample (3);
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->path, goodWav.getFullPathName());
    EXPECT_EQ (sample->name, "Clap Loop"); // the name the loader gives, not "userName"
}

TEST_F (KitFileUserSamples, OnlyAnExistingRegularFileIsOpened)
{
    // Covers an empty path, a missing file, a folder, a device, relative paths and a path starting
    // with a tilde; none of them may be opened.
    const juce::String paths[] = {
        "",
        samples.getChildFile ("Gone.wav").getFullPathName(),
        samples.getFullPathName(),
        "/dev/zero",
        "Clap Loop.wav",
        "samples/Clap Loop.wav",
        "~/Clap Loop.wav",
    };

    for (const auto& path : paths)
    {
        // The kit as a whole still loads; only this pad falls back to its default factory sample
        // and holds no user sample.
        ASSERT_TRUE (loadKitText (kitWithUserPad (3, path))) << path;
        EXPECT_EQ ((int) param (3, "smp"), defaultFactorySample (3)) << path;
        EXPECT_EQ (processor->getUserSample (3), nullptr) << path;
    }
}

TEST_F (KitFileUserSamples, AFailedReloadKeepsThePreviousUserSample)
{
    // Pad 3 first gets a good user sample, which the failed reload must not replace.
    ASSERT_TRUE (processor->loadUserSampleFile (3, otherWav, nullptr));
    const auto previous = processor->getUserSample (3);

    ASSERT_TRUE (loadKitText (kitWithUserPad (3, brokenWav.getFullPathName())));
    EXPECT_EQ ((int) param (3, "smp"), defaultFactorySample (3));
    // The same user sample is still held, even though smp has fallen back to the default factory
    // sample.
    EXPECT_EQ (processor->getUserSample (3), previous);
}

// A kit shared by someone else can name any file. Hostile ones fail per pad like any unreadable file, and a header
// claiming far more audio than its file holds loads only what is there, so the load takes a moment, not seconds.
TEST_F (KitFileUserSamples, HostileUserSamplesFailPerPadAndLoadOnlyWhatTheyHold)
{
    // 1 KB of 64-channel 16-bit audio at 768 kHz whose data chunk claims 4 GB: 8 frames.
    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    // The RIFF size counts the WAVE tag (4), the fmt chunk with its header (24), the data chunk
    // header (8) and 1024 bytes of audio.
    wav.writeInt (4 + 24 + 8 + 1024);
    wav.write ("WAVEfmt ", 8);
    // The fmt fields are a 16-byte body, format 1 with 64 channels, 768000 Hz, a byte rate of
    // 768000 × 128, and 128-byte frames of 16 bits. 1024 bytes at 128 bytes per frame makes 8
    // frames.
    for (int v : {16, 1 | (64 << 16), 768000, 768000 * 128, 128 | (16 << 16)})
        wav.writeInt (v);
    wav.write ("data", 4);
    // The data chunk size claims far more than the 1024 bytes that follow it.
    wav.writeInt ((int) 0xfffffff0u);
    wav.writeRepeatedByte (0, 1024);
    const auto claims = samples.getChildFile ("Claims More.wav");
    ASSERT_TRUE (claims.replaceWithData (wav.getData(), wav.getDataSize()));

    const auto hostile = juce::File (BEXIL_TEST_DATA).getChildFile ("hostile-audio");
    // Three files from the test data set, then the oversized-claim file, then goodWav, assigned to
    // pads 0 to 4 in that order.
    const juce::File files[] = {hostile.getChildFile ("mp3-intensity-stereo-past-band.mp3"),
                                hostile.getChildFile ("wav-bext-chunk-claims-4gib.wav"),
                                hostile.getChildFile ("wav-extensible-29441-channels.wav"), claims, goodWav};
    juce::String kit = "<BEXILKIT name=\"U\" version=\"2\">";
    for (int pad = 0; pad < 5; ++pad)
        kit << "<PAD i=\"" << pad << "\" src=\"1\" smp=\"user\" userPath=\""
            << juce::XmlElement::createTextElement (files[pad].getFullPathName())->getText() << "\"/>";
    ASSERT_TRUE (loadKitText (kit + "</BEXILKIT>"));

    for (int pad = 0; pad < 3; ++pad)
    {
        // Each test-data file must exist, so a pad that falls back has done so because of reading
        // the file, not because the file was absent.
        ASSERT_TRUE (files[pad].existsAsFile()) << files[pad].getFullPathName();
        EXPECT_EQ ((int) param (pad, "smp"), defaultFactorySample (pad)) << pad;
        EXPECT_EQ (processor->getUserSample (pad), nullptr) << pad;
    }
    // Pad 3 holds just the 8 frames its file contains, and pad 4 holds all 2000 frames of goodWav.
    for (const auto& [pad, frames] : {std::pair{3, 8u}, std::pair{4, 2000u}})
    {
        EXPECT_EQ ((int) param (pad, "smp"), userSampleChoice) << pad;
        const auto sample = processor->getUserSample (pad);
        ASSERT_NE (sample, nullptr) << pad;
        EXPECT_EQ (sample->samples.size(), frames) << pad;
    }
}

TEST_F (KitFileUserSamples, SavingNamesThePadsUserSample)
{
    ASSERT_TRUE (processor->loadUserSampleFile (3, goodWav, nullptr));
    // Pad 5 is set to the user choice while it holds no user sample.
    setParameterValue (processor->parameters, padParamId (5, "smp"), (float) userSampleChoice);
    ASSERT_EQ (processor->saveKitFile ("Users"), SaveOutcome::saved);

    const auto file = documents.kits().getChildFile ("Users.bexilkit");
    const auto xml = readXmlFile (file);
    ASSERT_NE (xml, nullptr);
    // Pad 3 is saved with smp "user", its full path, and the name the loader gave the sample.
    const auto* withSample = xml->getChildElement (3);
    EXPECT_EQ (withSample->getStringAttribute ("smp"), "user");
    EXPECT_EQ (withSample->getStringAttribute ("userPath"), goodWav.getFullPathName());
    EXPECT_EQ (withSample->getStringAttribute ("userName"), "Clap Loop");
    // Pad 5 is also written as "user", but with no path or name attributes.
    const auto* withoutSample = xml->getChildElement (5);
    EXPECT_EQ (withoutSample->getStringAttribute ("smp"), "user");
    EXPECT_FALSE (withoutSample->hasAttribute ("userPath"));
    EXPECT_FALSE (withoutSample->hasAttribute ("userName"));

    // Back on a fresh processor: pad 3 reloads its sample, pad 5 falls back to its default.
    makeProcessor (HostKind::plugin);
    // The new processor has no user samples, so whatever pad 3 holds afterwards must have come
    // from the file.
    ASSERT_TRUE (processor->loadKitFile (file));
    EXPECT_EQ ((int) param (3, "smp"), userSampleChoice);
    ASSERT_NE (processor->getUserSample (3), nullptr);
    EXPECT_EQ (processor->getUserSample (3)->path, goodWav.getFullPathName());
    EXPECT_EQ ((int) param (5, "smp"), defaultFactorySample (5));
}

TEST_F (KitFileUserSamples, EachPadLoadsItsSampleOnceHoweverOftenTheFileRepeatsIt)
{
    juce::String pads;
    // Two hundred PAD elements for pad 2, each naming the same file.
    for (int i = 0; i < 200; ++i)
        pads << "<PAD i=\"2\" src=\"1\" smp=\"user\" userPath=\"" << goodWav.getFullPathName() << "\"/>";
    ASSERT_TRUE (loadKitText ("<BEXILKIT name=\"Many\" version=\"2\">" + pads + "</BEXILKIT>"));

    EXPECT_EQ ((int) param (2, "smp"), userSampleChoice);
    // After the load sampleKeepAlive holds a single entry, despite the repeated PADs.
    EXPECT_EQ (processor->sampleKeepAlive.size(), 1u);
}

} // namespace
} // namespace bexil::test
