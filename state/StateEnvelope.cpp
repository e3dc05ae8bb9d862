#include "state/StateEnvelope.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bexil
{
namespace
{

bool isBlank (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

// The ASCII characters JUCE's parser takes into tag and attribute names. Names with other characters are refused,
// so the scanner and the parser never disagree on where a name ends.
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

bool isHexDigit (char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

/** Walks JUCE's UTF-8 text of a document the way its parser would, counting open elements. */
class NestingScanner
{
public:
    NestingScanner (std::string_view textToScan, int maxDepthAllowed) : text (textToScan), maxDepth (maxDepthAllowed) {}

    bool run()
    {
        int depth = 0;
        while (pos < text.size())
        {
            const char c = text[pos];
            if (c != '<')
            {
                if (depth == 0 && ! isBlank (c))
                    return false; // text before the root element
                if (c == '&')
                {
                    if (! skipEntity())
                        return false;
                }
                else
                {
                    ++pos;
                }
                continue;
            }

            if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                const auto start = pos;
                if (! skipPast (2, "?>"))
                    return false;
                instructions.push_back ({ start, pos });
            }
            else if (depth > 0 && startsWith ("<![CDATA["))
            {
                if (! skipPast (9, "]]>"))
                    return false;
            }
            else if (startsWith ("</"))
            {
                // The parser skips to the next ">" without reading the name.
                if (depth == 0 || ! skipPast (2, ">"))
                    return false;
                if (--depth == 0)
                    return true;
            }
            else
            {
                bool opened = false;
                if (! readOpenTag (opened))
                    return false;
                if (! opened)
                {
                    if (depth == 0)
                        return true; // an empty root element
                }
                else if (++depth > maxDepth)
                {
                    return false;
                }
            }
        }
        return false; // the root element never closed
    }

    /** Where the processing instructions lie, in order, as [begin, end) byte offsets. */
    std::vector<std::pair<std::size_t, std::size_t>> instructions;

private:
    bool startsWith (std::string_view s) const { return text.substr (pos, s.size()) == s; }

    bool skipPast (std::size_t prefixLength, std::string_view terminator)
    {
        const auto found = text.find (terminator, pos + prefixLength);
        if (found == std::string_view::npos)
            return false;
        pos = found + terminator.size();
        return true;
    }

    void skipBlanks()
    {
        while (pos < text.size() && isBlank (text[pos]))
            ++pos;
    }

    bool skipName()
    {
        const auto start = pos;
        while (pos < text.size() && isNameChar (text[pos]))
            ++pos;
        return pos > start;
    }

    char peek() const { return pos < text.size() ? text[pos] : '\0'; }

    // JUCE's parser builds an attribute value by appending the text between its character references one piece at a
    // time, and each append measures and copies the whole value so far: a value with k references and n bytes costs
    // about k x n. Our own states write a few short names with references (characters outside ASCII, quotes, "&");
    // a document whose values would cost more than this in total is refused rather than left to stall the host.
    bool chargeValue (std::size_t references, std::size_t length)
    {
        referenceCost += references * length;
        return referenceCost <= maxReferenceCost;
    }

    // Only references the parser ends at their own ";": &name; &#digits; &#xhex;. Anything else could make it skip
    // ahead to a ";" far away, past tags this scanner has counted.
    bool skipEntity()
    {
        ++pos; // '&'
        if (peek() == '#')
        {
            ++pos;
            const bool hex = peek() == 'x' || peek() == 'X';
            if (hex)
                ++pos;
            const auto start = pos;
            while (pos < text.size() && (hex ? isHexDigit (text[pos]) : (text[pos] >= '0' && text[pos] <= '9')))
                ++pos;
            const auto digits = pos - start;
            if (digits == 0 || digits > 8)
                return false;
        }
        else
        {
            const auto start = pos;
            if (! skipName() || pos - start > 32)
                return false;
        }
        if (peek() != ';')
            return false;
        ++pos;
        return true;
    }

    // Every tag and attribute name becomes an entry in JUCE's global string pool, which keeps its entries in one
    // sorted array: each new name costs a move of all entries after it, so many distinct names take quadratic time.
    // Our states use about twenty.
    bool readName()
    {
        const auto start = pos;
        if (! skipName())
            return false;
        names.insert (text.substr (start, pos - start));
        return names.size() <= maxDistinctNames;
    }

    bool readOpenTag (bool& opened)
    {
        ++pos; // '<'
        if (! readName())
            return false;

        for (;;)
        {
            skipBlanks();
            const char c = peek();
            if (c == '>')
            {
                ++pos;
                opened = true;
                return true;
            }
            if (c == '/')
            {
                ++pos;
                if (peek() != '>')
                    return false;
                ++pos;
                opened = false;
                return true;
            }
            if (! readName())
                return false;
            skipBlanks();
            if (peek() != '=')
                return false;
            ++pos;
            skipBlanks();
            const char quote = peek();
            if (quote != '"' && quote != '\'')
                return false;
            ++pos;
            const auto valueStart = pos;
            std::size_t references = 0;
            while (pos < text.size() && text[pos] != quote)
            {
                if (text[pos] == '&')
                {
                    if (! skipEntity())
                        return false;
                    ++references;
                }
                else
                {
                    ++pos;
                }
            }
            if (pos >= text.size())
                return false;
            if (! chargeValue (references, pos - valueStart))
                return false;
            ++pos; // closing quote
        }
    }

    static constexpr std::size_t maxReferenceCost = 200'000'000;
    static constexpr std::size_t maxDistinctNames = 1000;

    std::string_view text;
    int maxDepth;
    std::size_t pos = 0;
    std::size_t referenceCost = 0;
    std::unordered_set<std::string_view> names;
};

/** Length of the well-formed UTF-8 sequence at p (1 to 4), or 0 when the bytes there are not one. */
std::size_t sequenceLength (const unsigned char* p, const unsigned char* end) noexcept
{
    const auto b = p[0];
    if (b < 0x80)
        return 1;

    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
    if (b >= 0xc2 && b <= 0xdf)
        length = 2;
    else if (b >= 0xe0 && b <= 0xef)
    {
        length = 3;
        if (b == 0xe0)
            low = 0xa0; // overlong
        else if (b == 0xed)
            high = 0x9f; // surrogates
    }
    else if (b >= 0xf0 && b <= 0xf4)
    {
        length = 4;
        if (b == 0xf0)
            low = 0x90; // overlong
        else if (b == 0xf4)
            high = 0x8f; // above U+10FFFF
    }
    else
        return 0;

    if ((std::size_t) (end - p) < length || p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xbf)
            return 0;
    return length;
}

/** The bytes as a String, with every byte that does not belong to well-formed UTF-8 replaced by U+FFFD.

    JUCE's parser decodes malformed UTF-8 in ways that turn stray bytes into '<' or '/' and skip ASCII bytes
    that follow a bad lead byte; with well-formed text, the characters it sees are exactly the bytes the nesting
    check scans. */
juce::String textFromUtf8 (const char* data, std::size_t numBytes)
{
    const auto* start = reinterpret_cast<const unsigned char*> (data);
    const auto* end = start + numBytes;

    const auto* p = start;
    while (p < end)
    {
        const auto n = sequenceLength (p, end);
        if (n == 0)
            break;
        p += n;
    }
    if (p == end)
        return juce::String::fromUTF8 (data, (int) numBytes);

    std::string repaired (data, (std::size_t) (p - start));
    repaired.reserve (numBytes + 16);
    while (p < end)
    {
        const auto n = sequenceLength (p, end);
        if (n == 0)
        {
            repaired += "\xef\xbf\xbd";
            ++p;
        }
        else
        {
            repaired.append (reinterpret_cast<const char*> (p), n);
            p += n;
        }
    }
    return juce::String::fromUTF8 (repaired.data(), (int) repaired.size());
}

} // namespace

void writeStateXml (const juce::XmlElement& xml, juce::MemoryBlock& destination)
{
    juce::AudioProcessor::copyXmlToBinary (xml, destination);
}

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return {};

    const auto declared = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (declared <= 0)
        return {};

    const int numBytes = std::min (declared, sizeInBytes - 8);
    const auto text = textFromUtf8 (bytes + 8, (std::size_t) numBytes);

    const std::string_view utf8 { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    NestingScanner scanner (utf8, maxStateXmlDepth);
    if (! scanner.run())
        return {};
    if (scanner.instructions.empty())
        return juce::parseXML (text);

    // JUCE's parser never ends on a processing instruction followed by text inside an element, and it ignores them
    // everywhere else, so none reaches it. The scanner has checked every piece around them, so joining the pieces
    // makes no new markup: only text meets text.
    std::string kept;
    kept.reserve (utf8.size());
    std::size_t from = 0;
    for (const auto& [begin, end] : scanner.instructions)
    {
        kept.append (utf8.substr (from, begin - from));
        from = end;
    }
    kept.append (utf8.substr (from));
    return juce::parseXML (juce::String::fromUTF8 (kept.data(), (int) kept.size()));
}

bool xmlNestsWithin (const juce::String& text, int maxDepth)
{
    // In well-formed UTF-8 every byte of a longer sequence is above 0x7f, so the ASCII bytes scanned here are exactly
    // the characters the parser sees.
    return NestingScanner ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }, maxDepth).run();
}

} // namespace bexil
