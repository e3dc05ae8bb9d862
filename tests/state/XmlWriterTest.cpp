#include "state/XmlWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace bexil
{
namespace
{

std::string juceText (const juce::XmlElement& element)
{
    return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
}

/** The element <E a="text"/> as XmlWriter writes it. */
std::string writtenAttribute (const juce::String& text)
{
    XmlWriter xml;
    xml.openTag ("E");
    xml.attribute ("a", text);
    xml.closeEmptyTag();
    return std::string (xml.text());
}

std::string juceAttribute (const juce::String& text)
{
    juce::XmlElement element ("E");
    element.setAttribute ("a", text);
    return juceText (element);
}

TEST (XmlWriter, EscapesEveryCharacterAsJuceDoes)
{
    // Every character, markup and line breaks among them, and byte runs that are not well-formed UTF-8, which
    // both writers decode alike.
    juce::String everyCharacter;
    for (juce::juce_wchar c = 1; c < 0x110000; c += (c < 0x3000 ? 1 : 97))
        if (c < 0xd800 || c > 0xdfff)
            everyCharacter += juce::String::charToString (c);

    std::string bytes;
    juce::Random random (7);
    for (int i = 0; i < 200000; ++i)
        bytes += (char) (random.nextInt (255) + 1);
    for (int lead = 0x80; lead <= 0xff; ++lead)
        for (const char* tail : { "", "A", "\x80", "\x80\x80", "\xbf\xbf\xbf", "\x80<" })
            bytes += std::string (1, (char) lead) + tail + "&";

    const juce::String cases[] = {
        {},
        "plain text with (all) the kept characters: .,;:-_+=?!$#@[]/|*%~{}'\\",
        "A & B <C> \"D\" 'E'",
        "line\nbreak\rand\ttab",
        juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\xa5\x81"),
        everyCharacter,
        juce::String::fromUTF8 (bytes.data(), (int) bytes.size()), // the bytes as they are
    };
    for (const auto& text : cases)
        EXPECT_EQ (writtenAttribute (text), juceAttribute (text)) << text.substring (0, 40);
}

TEST (XmlWriter, WritesValueTreesAsJuceWritesTheirXml)
{
    juce::ValueTree root ("ROOT");
    root.setProperty ("int", 42, nullptr);
    root.setProperty ("big", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("yes", true, nullptr);
    root.setProperty ("empty", juce::var(), nullptr);
    root.setProperty ("text", "a & \"b\" <c>\n", nullptr);
    juce::ValueTree params ("PARAMS");
    for (double value : { 0.0, -1.5, 0.1, 1.0 / 3.0, 1.0e-7, -2.5e9, 123456.789, 1.0e300 })
    {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", "p" + juce::String (params.getNumChildren()), nullptr);
        param.setProperty ("value", value, nullptr);
        params.appendChild (param, nullptr);
    }
    juce::ValueTree nested ("A");
    nested.appendChild (juce::ValueTree ("B").setProperty ("x", "1", nullptr), nullptr);
    params.appendChild (nested, nullptr);
    root.appendChild (params, nullptr);
    root.appendChild (juce::ValueTree ("LEAF"), nullptr);

    XmlWriter xml;
    ASSERT_TRUE (xml.valueTree (root));
    EXPECT_EQ (xml.text(), juceText (*root.createXml()));

    // Read from XML, a node keeps both attributes of one name; JUCE writes the name once, so it is left to JUCE.
    // Nothing is written then, and the caller is told so.
    const auto twice = juce::ValueTree::fromXml (*juce::parseXML ("<R a=\"1\" b=\"2\" a=\"3\"/>"));
    ASSERT_EQ (twice.getNumProperties(), 3);
    XmlWriter other;
    other.raw ("before");
    EXPECT_FALSE (other.valueTree (twice));
    EXPECT_EQ (other.text(), "before");

    // Nor has binary data a text of its own.
    nested.getChild (0).setProperty ("blob", juce::MemoryBlock (4, true), nullptr);
    EXPECT_FALSE (other.valueTree (root));
    EXPECT_EQ (other.text(), "before");
}

} // namespace
} // namespace bexil
