#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace bexil
{

/** Writes XML text straight into a byte buffer, byte for byte as juce::XmlElement::writeTo writes the same elements
    in its single-line form: attributes in the order given, values escaped as JUCE escapes them (its set of
    characters kept as they are, the five markup characters by name, every other character, line breaks included,
    as a decimal reference), an element without children closed with "/>".

    Host saves write every parameter, pattern and sample on each call; building an element tree first and writing
    it afterwards allocated a node per attribute and copied every value twice. */
class XmlWriter
{
public:
    XmlWriter() = default;

    /** Everything written so far. */
    std::string_view text() const noexcept { return { data.get(), size }; }

    /** JUCE's XML declaration as its single-line form writes it, with the space that follows it. */
    void declaration() { put ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> "); }
    /** Text that is XML already. */
    void raw (std::string_view xml) { put (xml); }

    /** "<name"; attributes may follow until the tag is ended. */
    void openTag (std::string_view name);
    /** Ends a start tag whose element has children: ">". */
    void endStartTag() { put ('>'); }
    /** Ends a start tag whose element has no children: "/>". */
    void closeEmptyTag() { put ("/>"); }
    void closeTag (std::string_view name);

    void attribute (std::string_view name, const juce::String& value);
    void attribute (std::string_view name, int value);
    /** A value the caller knows to hold only characters JUCE writes as they are. */
    void plainAttribute (std::string_view name, std::string_view value);

    /** The tree as juce::ValueTree::createXml would make it, written as above. False, with nothing written, when a
        property holds something JUCE writes as other than its text (binary data, an object, an array, a method)
        or a node has two properties of one name; the caller then lets JUCE write the tree. */
    bool valueTree (const juce::ValueTree& tree);

    /** Appends text escaped as an attribute value. */
    void escaped (const juce::String& text);

private:
    bool writeTree (const juce::ValueTree& tree);

    // Bytes go straight into one growing buffer: in the fuzzing build every library call on a std::string carries
    // the coverage hooks of its inlined code, and a save is thousands of short pieces.
    void put (std::string_view bytes)
    {
        if (bytes.size() > capacity - size)
            grow (bytes.size());
        std::memcpy (data.get() + size, bytes.data(), bytes.size());
        size += bytes.size();
    }

    void put (char c)
    {
        if (size == capacity)
            grow (1);
        data[size++] = c;
    }

    void grow (std::size_t more);

    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

} // namespace bexil
