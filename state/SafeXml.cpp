#include "state/SafeXml.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Names are ASCII only. JUCE classifies other letters through the C library's locale, so a name that one locale
// reads as a single token another splits; JUCE then reports an error but carries on parsing out of step with this
// check.
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

/** Walks a document the way JUCE's XmlDocument will, before it does, and accepts only a strict subset on which the
    two agree. JUCE's parser is lenient in ways that matter for outside input: it recurses once per nesting level,
    it re-parses the text of an unknown entity reference as elements when that text starts with '<', it loops
    forever on a processing instruction followed by text inside an element, and some inputs cost it quadratic time.
    Checking here keeps the recursion and the time bounded and leaves JUCE nothing to expand; the parts JUCE would
    only skip (a document type declaration, when allowed, and processing instructions) are marked for cutting out
    before JUCE sees the text.

    The text must be well-formed UTF-8: then every byte of a longer sequence is above 0x7f, and the ASCII bytes
    scanned here are exactly the characters the parser sees. */
class DocumentCheck
{
public:
    DocumentCheck (std::string_view textToCheck, int maxDepthAllowed, DocumentType documentTypeHandling)
        : text (textToCheck), maxDepth (maxDepthAllowed), documentType (documentTypeHandling)
    {
    }

    bool run()
    {
        if (! skipMisc())
            return false;

        if (startsWith ("<!DOCTYPE"))
        {
            if (documentType == DocumentType::refuse)
                return false;

            // Its extent as JUCE finds it: up to the '>' that balances every '<' after the keyword.
            const auto doctypeStart = pos;
            pos += 9;
            for (int open = 1; open > 0; ++pos)
            {
                if (pos >= text.size())
                    return false;
                if (text[pos] == '<')
                    ++open;
                else if (text[pos] == '>')
                    --open;
            }
            cuts.push_back ({ doctypeStart, pos });

            if (! skipMisc())
                return false;
        }

        if (peek() != '<')
            return false;

        int depth = 0;
        if (! openTag (depth))
            return false;

        while (depth > 0)
        {
            if (pos >= text.size())
                return false;

            const char c = text[pos];
            if (c == '&')
            {
                if (! reference())
                    return false;
                continue;
            }

            if (c != '<')
            {
                ++pos;
                continue;
            }

            if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast (9, "]]>"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipInstruction())
                    return false;
            }
            else if (startsWith ("</"))
            {
                // JUCE closes the current element at any close tag, whatever name it carries.
                if (! skipPast (2, ">"))
                    return false;
                --depth;
            }
            else if (startsWith ("<!") || ! openTag (depth))
            {
                return false;
            }
        }

        // Whatever follows the root element is never read by JUCE either.
        return true;
    }

    /** Stretches of the text to leave out, in order, as [begin, end) byte offsets. */
    std::vector<std::pair<std::size_t, std::size_t>> cuts;

private:
    char peek() const noexcept { return pos < text.size() ? text[pos] : '\0'; }

    /** Where c first stands from pos on, before end, or npos. */
    std::size_t find (char c, std::size_t end) const noexcept
    {
        const auto* found = static_cast<const char*> (std::memchr (text.data() + pos, c, end - pos));
        return found != nullptr ? (std::size_t) (found - text.data()) : std::string_view::npos;
    }

    bool startsWith (std::string_view token) const noexcept { return text.substr (pos, token.size()) == token; }

    bool startsWithIgnoringCase (std::string_view token) const noexcept
    {
        if (text.size() - pos < token.size())
            return false;
        for (std::size_t i = 0; i < token.size(); ++i)
        {
            const char c = text[pos + i];
            if ((c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c) != token[i])
                return false;
        }
        return true;
    }

    bool skipPast (std::size_t openingLength, std::string_view closing) noexcept
    {
        const auto found = text.find (closing, pos + openingLength);
        if (found == std::string_view::npos)
            return false;
        pos = found + closing.size();
        return true;
    }

    bool skipInstruction()
    {
        const auto instructionStart = pos;
        if (! skipPast (2, "?>"))
            return false;
        cuts.push_back ({ instructionStart, pos });
        return true;
    }

    void skipBlanks() noexcept
    {
        while (pos < text.size() && isBlank (text[pos]))
            ++pos;
    }

    /** White space, comments and processing instructions (the XML declaration among them). */
    bool skipMisc()
    {
        for (;;)
        {
            skipBlanks();
            if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipInstruction())
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    // Every tag and attribute name becomes an entry in JUCE's global string pool, which keeps its entries in one
    // sorted array: each new name costs a move of all entries after it, so many distinct names take quadratic time.
    // Our own documents use a few dozen.
    bool name()
    {
        const auto start = pos;
        while (pos < text.size() && isNameChar (text[pos]))
            ++pos;
        if (pos == start)
            return false;

        // A document uses a few names over and over; the last few seen spare most of the lookups.
        const auto found = text.substr (start, pos - start);
        for (const auto& recent : recentNames)
            if (recent == found)
                return true;
        recentNames[nextRecentName++ % recentNames.size()] = found;
        names.insert (found);
        return names.size() <= maxDistinctNames;
    }

    // JUCE's parser builds an attribute value by appending the text between its character references one piece at a
    // time, and each append measures and copies the whole value so far: a value with k references and n bytes costs
    // about k x n. Our own documents write a few short names with references (characters outside ASCII, quotes,
    // "&"); a document whose values would cost more than this in total is refused rather than left to stall.
    bool chargeValue (std::size_t references, std::size_t length) noexcept
    {
        referenceCost += references * length;
        return referenceCost <= maxReferenceCost;
    }

    /** At '<' of a start tag: its name and attributes, then one level deeper unless the tag closes itself. */
    bool openTag (int& depth)
    {
        ++pos;
        if (! name())
            return false;

        for (;;)
        {
            skipBlanks();

            if (startsWith ("/>"))
            {
                pos += 2;
                return true;
            }

            if (peek() == '>')
            {
                ++pos;
                return ++depth <= maxDepth;
            }

            if (! name())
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
            // The closing quote, and each reference before it (none contains a quote).
            const auto closing = find (quote, text.size());
            if (closing == std::string_view::npos)
                return false;
            for (;;)
            {
                const auto ampersand = find ('&', closing);
                if (ampersand == std::string_view::npos)
                    break;
                pos = ampersand;
                if (! reference() || pos > closing)
                    return false;
                ++references;
            }
            pos = closing;
            if (! chargeValue (references, pos - valueStart))
                return false;
            ++pos;
        }
    }

    /** At '&': one of the predefined entities (JUCE compares them ignoring case) or a character reference to a
        real character, each ended by its own ';'. Anything else could make JUCE skip ahead to a ';' far away, past
        tags this check has counted, or expand text as elements. */
    bool reference() noexcept
    {
        ++pos;

        for (std::string_view predefined : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWithIgnoringCase (predefined))
            {
                pos += predefined.size();
                return true;
            }
        }

        if (peek() != '#')
            return false;
        ++pos;

        const bool hex = peek() == 'x' || peek() == 'X';
        if (hex)
            ++pos;

        juce::int64 code = 0;
        int digits = 0;
        for (;; ++pos, ++digits)
        {
            const char c = peek();
            const int value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c)
                                  : (c >= '0' && c <= '9' ? c - '0' : -1);
            if (value < 0)
                break;
            if (digits >= (hex ? 6 : 7))
                return false;
            code = code * (hex ? 16 : 10) + value;
        }

        if (digits == 0 || peek() != ';')
            return false;
        ++pos;
        return code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }

    static constexpr std::size_t maxReferenceCost = 200'000'000;
    static constexpr std::size_t maxDistinctNames = 1000;

    std::string_view text;
    int maxDepth;
    DocumentType documentType;
    std::size_t pos = 0;
    std::size_t referenceCost = 0;
    std::unordered_set<std::string_view> names;
    std::array<std::string_view, 4> recentNames {};
    std::size_t nextRecentName = 0;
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

/** The end of the well-formed UTF-8 that starts at p. States and files are mostly ASCII, which is passed over eight
    bytes at a time. */
const unsigned char* endOfWellFormed (const unsigned char* p, const unsigned char* end) noexcept
{
    for (;;)
    {
        while (end - p >= 8)
        {
            std::uint64_t eight;
            std::memcpy (&eight, p, sizeof (eight));
            if ((eight & 0x8080808080808080u) != 0)
                break;
            p += 8;
        }
        if (p == end)
            return p;

        const auto n = sequenceLength (p, end);
        if (n == 0)
            return p;
        p += n;
    }
}

/** How many leading bytes form well-formed UTF-8. */
std::size_t wellFormedPrefix (const char* data, std::size_t numBytes) noexcept
{
    const auto* start = reinterpret_cast<const unsigned char*> (data);
    return (std::size_t) (endOfWellFormed (start, start + numBytes) - start);
}

std::string repairedUtf8 (const char* data, std::size_t numBytes, std::size_t goodPrefix)
{
    const auto* p = reinterpret_cast<const unsigned char*> (data) + goodPrefix;
    const auto* end = reinterpret_cast<const unsigned char*> (data) + numBytes;

    std::string repaired;
    repaired.reserve (numBytes + 16);
    repaired.append (data, goodPrefix);
    while (p < end)
    {
        // p is at a byte that starts no well-formed sequence.
        repaired += "\xef\xbf\xbd";
        const auto* good = endOfWellFormed (++p, end);
        repaired.append (reinterpret_cast<const char*> (p), (std::size_t) (good - p));
        p = good;
    }
    return repaired;
}

/** parseUntrustedXml's work once the text is well-formed UTF-8 ending at its first zero byte, if any. */
std::unique_ptr<juce::XmlElement> parseWellFormed (std::string_view utf8, int maxDepth, DocumentType documentType)
{
    DocumentCheck check (utf8, maxDepth, documentType);
    if (! check.run())
        return nullptr;

    // The pieces around each cut were checked on their own, so joining them makes no new markup: only text meets
    // text.
    std::string kept;
    if (! check.cuts.empty())
    {
        kept.reserve (utf8.size());
        std::size_t from = 0;
        for (const auto& [begin, end] : check.cuts)
        {
            kept.append (utf8.substr (from, begin - from));
            from = end;
        }
        kept.append (utf8.substr (from));
        utf8 = kept;
    }

    // Parsed from a string, the document has no input source through which JUCE could open a file.
    juce::XmlDocument document (juce::String::fromUTF8 (utf8.data(), (int) utf8.size()));
    return document.getDocumentElement();
}
} // namespace

juce::String stringFromUtf8 (const void* data, std::size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);
    const auto good = wellFormedPrefix (bytes, numBytes);
    if (good == numBytes)
        return juce::String::fromUTF8 (bytes, (int) numBytes);

    const auto repaired = repairedUtf8 (bytes, numBytes, good);
    return juce::String::fromUTF8 (repaired.data(), (int) repaired.size());
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, int maxDepth,
                                                     DocumentType documentType)
{
    // A String holds whatever bytes it was made from; JUCE's parser decodes malformed UTF-8 in ways that turn stray
    // bytes into '<' or '/' and skip ASCII bytes that follow a bad lead byte.
    const auto numBytes = text.getNumBytesAsUTF8();
    std::string repaired;
    std::string_view utf8 { text.toRawUTF8(), numBytes };
    if (const auto good = wellFormedPrefix (utf8.data(), numBytes); good != numBytes)
    {
        repaired = repairedUtf8 (utf8.data(), numBytes, good);
        utf8 = repaired;
    }
    return parseWellFormed (utf8, maxDepth, documentType);
}

std::unique_ptr<juce::XmlElement> parseUntrustedUtf8 (const void* data, std::size_t numBytes, int maxDepth,
                                                      DocumentType documentType)
{
    // As a String made from the bytes would be read: up to its first zero byte.
    const auto* bytes = static_cast<const char*> (data);
    if (const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, numBytes)))
        numBytes = (std::size_t) (zero - bytes);

    std::string repaired;
    std::string_view utf8 { bytes, numBytes };
    if (const auto good = wellFormedPrefix (bytes, numBytes); good != numBytes)
    {
        repaired = repairedUtf8 (bytes, numBytes, good);
        utf8 = repaired;
    }
    return parseWellFormed (utf8, maxDepth, documentType);
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text)
{
    return parseUntrustedXml (text, maxXmlDepth, DocumentType::drop);
}

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;

    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::path (path.toStdString()), error);
}

std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file)
{
    if (!isRegularFile (file))
        return nullptr;

    juce::FileInputStream in (file);
    if (!in.openedOk())
        return nullptr;

    // One byte over the limit tells a file that is too large from one that fits exactly.
    juce::MemoryOutputStream data;
    data.writeFromInputStream (in, maxXmlFileBytes + 1);
    if ((juce::int64) data.getDataSize() > maxXmlFileBytes)
        return nullptr;

    return parseXmlText (textFromFileBytes (data.getData(), data.getDataSize()));
}

juce::String textFromFileBytes (const void* data, size_t size)
{
    // JUCE's decoder reads one character past a text that is nothing but a byte-order mark, so it gets a copy with
    // zeros after the end.
    juce::MemoryBlock padded (size + 4, true);
    if (size > 0)
        padded.copyFrom (data, 0, size);
    return juce::String::createStringFromData (padded.getData(), (int) size);
}

juce::File temporarySiblingFor (const juce::File& target)
{
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto candidate = target.getSiblingFile (
            "." + target.getFileName() + "." +
            juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8) + ".tmp");
        if (!candidate.exists())
            return candidate;
    }
    return {};
}

bool writeXmlFile (const juce::XmlElement& xml, const juce::File& target)
{
    if (target.getFullPathName().isEmpty() || !target.getParentDirectory().isDirectory())
        return false;

    const auto temporary = temporarySiblingFor (target);
    if (temporary == juce::File())
        return false;

    bool written = false;
    {
        juce::FileOutputStream out (temporary);
        if (out.openedOk() && out.truncate().wasOk())
        {
            xml.writeTo (out, {});
            out.flush(); // forces the data to disk before the rename makes it the target
            written = out.getStatus().wasOk();
        }
    }

    // rename() replaces the target in one step, and refuses to replace a folder.
    if (written && std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;

    temporary.deleteFile();
    return false;
}

} // namespace bexil
