#include "state/XmlWriter.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace bexil
{
namespace
{

/** The characters JUCE's XML writer copies into attribute values as they are (all ASCII); any other character it
    writes as an entity or character reference. */
constexpr char plainCharacterList[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                      " .,;:-()_+=?!$#@[]/|*%~{}'\\";

constexpr std::array<bool, 256> makePlainCharacters()
{
    std::array<bool, 256> plain {};
    for (char c : std::string_view (plainCharacterList))
        plain[(size_t) c] = true;
    return plain;
}

constexpr auto plainCharacters = makePlainCharacters();

std::string_view bytesOf (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

std::string_view numberText (char (&digits)[16], int value)
{
    const auto end = std::to_chars (digits, digits + sizeof (digits), value).ptr;
    return { digits, (std::size_t) (end - digits) };
}

} // namespace

void XmlWriter::grow (std::size_t more)
{
    const auto newCapacity = std::max ({ capacity * 2, size + more, (std::size_t) 16384 });
    std::unique_ptr<char[]> bigger (new char[newCapacity]);
    if (size > 0)
        std::memcpy (bigger.get(), data.get(), size);
    data = std::move (bigger);
    capacity = newCapacity;
}

void XmlWriter::openTag (std::string_view name)
{
    put ('<');
    put (name);
}

void XmlWriter::closeTag (std::string_view name)
{
    put ("</");
    put (name);
    put ('>');
}

void XmlWriter::attribute (std::string_view name, const juce::String& value)
{
    put (' ');
    put (name);
    put ("=\"");
    escaped (value);
    put ('"');
}

void XmlWriter::attribute (std::string_view name, int value)
{
    char digits[16];
    plainAttribute (name, numberText (digits, value));
}

void XmlWriter::plainAttribute (std::string_view name, std::string_view value)
{
    put (' ');
    put (name);
    put ("=\"");
    put (value);
    put ('"');
}

void XmlWriter::escaped (const juce::String& text)
{
    const bool* const plain = plainCharacters.data();
    auto p = text.getCharPointer();
    for (;;)
    {
        // Runs of characters written as they are go in whole; the text ends with a zero byte, which is not one.
        const auto* start = p.getAddress();
        const auto* end = start;
        while (plain[(unsigned char) *end])
            ++end;
        put ({ start, (std::size_t) (end - start) });
        p = juce::CharPointer_UTF8 (end);

        // Decoded as JUCE's writer decodes it, so that even bytes that are not well-formed UTF-8 come out the same.
        const auto c = (juce::uint32) p.getAndAdvance();
        if (c == 0)
            return;
        if (c < plainCharacters.size() && plain[c])
        {
            put ((char) c);
            continue;
        }

        switch (c)
        {
            case '&': put ("&amp;"); break;
            case '"': put ("&quot;"); break;
            case '>': put ("&gt;"); break;
            case '<': put ("&lt;"); break;
            default:
            {
                char digits[16];
                put ("&#");
                put (numberText (digits, (int) c));
                put (';');
                break;
            }
        }
    }
}

bool XmlWriter::valueTree (const juce::ValueTree& tree)
{
    const auto start = size;
    if (writeTree (tree))
        return true;
    size = start;
    return false;
}

bool XmlWriter::writeTree (const juce::ValueTree& tree)
{
    const auto type = tree.getType();
    openTag (bytesOf (type.toString()));
    const int numProperties = tree.getNumProperties();
    for (int i = 0; i < numProperties; ++i)
    {
        // A tree read from XML keeps every attribute, one name twice included; JUCE then writes the name once,
        // where it first stood, with the value it last had, and only the first value can be looked up by name.
        const auto name = tree.getPropertyName (i);
        for (int j = 0; j < i; ++j)
            if (tree.getPropertyName (j) == name)
                return false;

        const auto& value = tree.getProperty (name);
        if (value.isBinaryData() || value.isObject() || value.isArray() || value.isMethod())
            return false;
        attribute (bytesOf (name.toString()), value.toString());
    }

    if (tree.getNumChildren() == 0)
    {
        closeEmptyTag();
        return true;
    }

    endStartTag();
    for (const auto& child : tree)
        if (! writeTree (child))
            return false;
    closeTag (bytesOf (type.toString()));
    return true;
}

} // namespace bexil
