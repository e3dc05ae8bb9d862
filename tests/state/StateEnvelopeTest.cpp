#include "state/StateEnvelope.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace bexil
{
namespace
{

juce::MemoryBlock blobOf (const std::string& text, juce::uint32 magic = stateMagic)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string repeat (const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

TEST (StateEnvelope, WritesJuceBinaryXml)
{
    juce::XmlElement xml ("BEXIL");
    xml.setAttribute ("kit", "A & B <\xc3\xa9>");
    xml.createNewChildElement ("PARAMS");

    juce::MemoryBlock ours { "old contents", 12 };
    writeStateXml (xml, ours);
    juce::MemoryBlock juces;
    juce::AudioProcessor::copyXmlToBinary (xml, juces);
    EXPECT_EQ (ours, juces);

    const auto* bytes = static_cast<const uint8_t*> (ours.getData());
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[3], 0x21);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), ours.getSize() - 9);
    EXPECT_EQ (bytes[ours.getSize() - 1], 0);
    const std::string text (reinterpret_cast<const char*> (bytes) + 8, ours.getSize() - 9);
    EXPECT_EQ (text.find ('\n'), std::string::npos) << text;
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <BEXIL", 0), 0u) << text;

    auto back = readStateXml (ours.getData(), (int) ours.getSize());
    ASSERT_NE (back, nullptr);
    EXPECT_TRUE (back->isEquivalentTo (&xml, false));
}

TEST (StateEnvelope, RefusesWhatIsNotAnEnvelope)
{
    const auto good = blobOf ("<BEXIL/>");
    ASSERT_NE (readStateXml (good.getData(), (int) good.getSize()), nullptr);

    auto withLength = [&] (juce::uint32 length)
    {
        auto b = good;
        static_cast<juce::uint32*> (b.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
        return b;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
        int size;
    };
    const Case cases[] = {
        { "8 bytes", good, 8 },
        { "nothing", good, 0 },
        { "wrong magic", blobOf ("<BEXIL/>", 0x21324357), -1 },
        { "zero length", withLength (0), -1 },
        { "top bit set", withLength (0x80000000u), -1 },
        { "negative", withLength (0xffffffffu), -1 },
        { "not XML", blobOf ("BEXIL"), -1 },
        { "unclosed", blobOf ("<BEXIL><PARAMS>"), -1 },
        { "text before the root", blobOf ("x<BEXIL/>"), -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readStateXml (c.blob.getData(), c.size < 0 ? (int) c.blob.getSize() : c.size), nullptr) << c.what;

    EXPECT_EQ (readStateXml (nullptr, 100), nullptr);
}

TEST (StateEnvelope, ReadsNoMoreThanTheBlobHolds)
{
    const std::string text = "<BEXIL kit=\"x\"/>";
    auto blob = blobOf (text);
    static_cast<juce::uint32*> (blob.getData())[1] = juce::ByteOrder::swapIfBigEndian (1000000u);
    // Neither the zero byte nor anything after the text: the length runs past the end.
    juce::HeapBlock<char> exact (8 + text.size());
    std::memcpy (exact.get(), blob.getData(), 8 + text.size());

    auto xml = readStateXml (exact.get(), (int) (8 + text.size()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("kit"), "x");

    // A length shorter than the text cuts it.
    auto cut = blobOf (text + "<!-- trailing -->");
    static_cast<juce::uint32*> (cut.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size());
    EXPECT_NE (readStateXml (cut.getData(), (int) cut.getSize()), nullptr);
    static_cast<juce::uint32*> (cut.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size() - 1);
    EXPECT_EQ (readStateXml (cut.getData(), (int) cut.getSize()), nullptr);
}

TEST (StateEnvelope, BadUtf8NeverBecomesMarkup)
{
    // A stray continuation byte 0xbc decodes in JUCE as '<', and a lead byte swallows the bytes after it: both are
    // replaced before parsing, so they stay text.
    const std::string text = "<BEXIL kit=\"a\xbc" "b\xe0\"><P name=\"\xbc/P>\"/></BEXIL>";
    const auto blob = blobOf (text);
    auto xml = readStateXml (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("kit"), juce::String::fromUTF8 ("a\xef\xbf\xbd" "b\xef\xbf\xbd"));
    ASSERT_NE (xml->getChildByName ("P"), nullptr);
    EXPECT_EQ (xml->getChildByName ("P")->getStringAttribute ("name"), juce::String::fromUTF8 ("\xef\xbf\xbd/P>"));

    // Well-formed characters outside ASCII pass unchanged.
    const auto good = blobOf ("<BEXIL kit=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\xa5\x81\"/>");
    auto goodXml = readStateXml (good.getData(), (int) good.getSize());
    ASSERT_NE (goodXml, nullptr);
    EXPECT_EQ (goodXml->getStringAttribute ("kit"), juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\xa5\x81"));
}

TEST (StateEnvelope, DeepOrSelfExpandingDocumentsAreRefusedWithoutRecursion)
{
    // Each of these would send JUCE's recursive parser far deeper than a host thread's stack allows.
    const std::string deep = repeat ("<a>", 200000) + repeat ("</a>", 200000);
    const std::string hiddenByEntity = "<BEXIL>" + repeat ("<a>&x</a>;", 200000) + "</BEXIL>";
    const std::string hiddenByQuote = "<BEXIL><a \">" + repeat ("<a>", 200000) + "\"/></BEXIL>";
    const std::string selfEntity = "<!DOCTYPE BEXIL [<!ENTITY e \"&e;\">]><BEXIL>&e;</BEXIL>";
    const std::string elementEntity = "<!DOCTYPE BEXIL [<!ENTITY e \"<a>&e;</a>\">]><BEXIL>&e;</BEXIL>";

    for (const auto* text : { &deep, &hiddenByEntity, &hiddenByQuote, &selfEntity, &elementEntity })
    {
        const auto blob = blobOf (*text);
        EXPECT_EQ (readStateXml (blob.getData(), (int) blob.getSize()), nullptr) << text->substr (0, 60);
    }
}

TEST (StateEnvelope, ValuesFullOfReferencesAreRefusedBeforeTheParserStalls)
{
    // JUCE's parser takes time quadratic in the number of references in one value; a million of them would hold the
    // host for minutes.
    const auto flood = blobOf ("<BEXIL kit=\"" + repeat ("&amp;", 1000000) + "\"/>");
    EXPECT_EQ (readStateXml (flood.getData(), (int) flood.getSize()), nullptr);

    // Long names and paths written with references for every character outside ASCII still read.
    std::string names = "<BEXIL>";
    for (int i = 0; i < 60; ++i)
        names += "<S name=\"" + repeat ("&#12354;", 200) + "\" path=\"" + repeat ("&#x1F941;/", 400) + "\"/>";
    names += "</BEXIL>";
    const auto ok = blobOf (names);
    auto xml = readStateXml (ok.getData(), (int) ok.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildElement (59)->getStringAttribute ("name").length(), 200);
}

TEST (StateEnvelope, ThousandsOfDistinctNamesAreRefused)
{
    // Each new name is inserted into JUCE's sorted global string pool: a few hundred thousand of them, as tags or
    // as attributes, take minutes.
    std::string tags = "<BEXIL>";
    std::string attributes = "<BEXIL";
    for (int i = 0; i < 200000; ++i)
    {
        tags += "<t" + std::to_string (i) + "/>";
        attributes += " a" + std::to_string (i) + "=\"\"";
    }
    tags += "</BEXIL>";
    attributes += "/>";
    for (const auto* text : { &tags, &attributes })
    {
        const auto blob = blobOf (*text);
        EXPECT_EQ (readStateXml (blob.getData(), (int) blob.getSize()), nullptr);
    }

    // Any number of elements and attributes that reuse names is fine.
    const auto many = blobOf ("<BEXIL>" + repeat ("<S p=\"1\" r=\"2\" f=\"0\"/>", 100000) + "</BEXIL>");
    auto xml = readStateXml (many.getData(), (int) many.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 100000);
}

TEST (StateEnvelope, ProcessingInstructionsInsideTheRootNeitherHangNorLeaveMarkup)
{
    // JUCE's parser loops forever on a processing instruction followed by text inside an element. The parse runs on
    // its own thread so a regression fails here instead of freezing the test run.
    struct Case
    {
        std::string text;
        juce::String subText;
        int children;
    };
    const Case cases[] = {
        { "<BEXIL><?x?>a</BEXIL>", "a", 1 },
        { "<BEXIL>\n  <?x?>  a  </BEXIL>", "\n    a  ", 1 },
        { "<BEXIL><P/><?x?>\n<?y z?>tail</BEXIL>", "\ntail", 2 },
        { "<BEXIL>a<?x <P/> &bad ?>b</BEXIL>", "ab", 1 },
        { "<?xml version=\"1.0\"?><?other?> <BEXIL><P/><?x?></BEXIL><?after?>", "", 1 },
    };
    for (const auto& c : cases)
    {
        auto blob = std::make_shared<juce::MemoryBlock> (blobOf (c.text));
        auto parsed = std::make_shared<std::promise<std::unique_ptr<juce::XmlElement>>>();
        auto result = parsed->get_future();
        std::thread ([blob, parsed] { parsed->set_value (readStateXml (blob->getData(), (int) blob->getSize())); })
            .detach();

        ASSERT_EQ (result.wait_for (std::chrono::seconds (10)), std::future_status::ready) << "hangs on " << c.text;
        const auto xml = result.get();
        ASSERT_NE (xml, nullptr) << c.text;
        EXPECT_EQ (xml->getAllSubText(), c.subText) << c.text;
        EXPECT_EQ (xml->getNumChildElements(), c.children) << c.text;
    }
}

} // namespace
} // namespace bexil
