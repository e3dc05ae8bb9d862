#include "state/SafeXml.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace bexil
{

namespace
{
/** Walks a document the way JUCE's XmlDocument will, before it does, and accepts only a strict subset on which the
    two agree. JUCE's parser is lenient in ways that matter for outside input: it recurses once per nesting level,
    it re-parses the text of an unknown entity reference as elements when that text starts with '<', and it loops
    forever on a processing instruction followed by text inside an element. Checking here keeps the recursion
    bounded and leaves JUCE nothing to expand; the parts JUCE would only skip (the document type declaration and
    processing instructions) are marked for cutting out before JUCE sees the text. */
class DocumentCheck
{
public:
    explicit DocumentCheck (const char* text) : p (text) {}

    bool run()
    {
        if (!skipMisc())
            return false;

        if (startsWith ("<!DOCTYPE"))
        {
            // Its extent as JUCE finds it: up to the '>' that balances every '<' after the keyword.
            const char* doctypeStart = p;
            p += 9;
            for (int open = 1; open > 0; ++p)
            {
                if (*p == 0)
                    return false;
                if (*p == '<')
                    ++open;
                else if (*p == '>')
                    --open;
            }
            cuts.push_back ({doctypeStart, p});

            if (!skipMisc())
                return false;
        }

        if (*p != '<')
            return false;

        int depth = 0;
        if (!openTag (depth))
            return false;

        while (depth > 0)
        {
            const char c = *p;

            if (c == 0)
                return false;

            if (c == '&')
            {
                if (!reference())
                    return false;
                continue;
            }

            if (c != '<')
            {
                ++p;
                continue;
            }

            if (startsWith ("<!--"))
            {
                if (!skipPast ("<!--", "-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (!skipPast ("<![CDATA[", "]]>"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (!skipInstruction())
                    return false;
            }
            else if (startsWith ("</"))
            {
                // JUCE closes the current element at any close tag, whatever name it carries.
                const char* close = std::strchr (p, '>');
                if (close == nullptr)
                    return false;
                p = close + 1;
                --depth;
            }
            else if (startsWith ("<!"))
            {
                return false;
            }
            else if (!openTag (depth))
            {
                return false;
            }
        }

        // Whatever follows the root element is never read by JUCE either.
        return true;
    }

    /** Stretches of the text to leave out, in order: [first, second). */
    std::vector<std::pair<const char*, const char*>> cuts;

private:
    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Names are ASCII only. JUCE classifies other letters through the C library's locale, so a name that one
    // locale reads as a single token another splits; JUCE then reports an error but carries on parsing out of step
    // with this check.
    static bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ':' || c == '.';
    }

    bool startsWith (const char* token) const noexcept { return std::strncmp (p, token, std::strlen (token)) == 0; }

    bool startsWithIgnoringCase (const char* token) const noexcept
    {
        for (size_t i = 0; token[i] != 0; ++i)
        {
            const char c = p[i] >= 'A' && p[i] <= 'Z' ? (char) (p[i] - 'A' + 'a') : p[i];
            if (c != token[i])
                return false;
        }
        return true;
    }

    bool skipPast (const char* opening, const char* closing) noexcept
    {
        const char* end = std::strstr (p + std::strlen (opening), closing);
        if (end == nullptr)
            return false;
        p = end + std::strlen (closing);
        return true;
    }

    bool skipInstruction()
    {
        const char* instructionStart = p;
        if (!skipPast ("<?", "?>"))
            return false;
        cuts.push_back ({instructionStart, p});
        return true;
    }

    void skipSpace() noexcept
    {
        while (isSpace (*p))
            ++p;
    }

    /** White space, comments and processing instructions (the XML declaration among them). */
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();
            if (startsWith ("<!--"))
            {
                if (!skipPast ("<!--", "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (!skipInstruction())
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool name() noexcept
    {
        if (!isNameChar (*p))
            return false;
        while (isNameChar (*p))
            ++p;
        return true;
    }

    /** At '<' of a start tag: its name and attributes, then one level deeper unless the tag closes itself. */
    bool openTag (int& depth) noexcept
    {
        ++p;
        if (!name())
            return false;

        for (;;)
        {
            skipSpace();

            if (p[0] == '/' && p[1] == '>')
            {
                p += 2;
                return true;
            }

            if (*p == '>')
            {
                ++p;
                return ++depth <= maxXmlDepth;
            }

            if (!name())
                return false;
            skipSpace();
            if (*p != '=')
                return false;
            ++p;
            skipSpace();

            const char quote = *p;
            if (quote != '"' && quote != '\'')
                return false;
            ++p;

            while (*p != quote)
            {
                if (*p == 0)
                    return false;
                if (*p == '&')
                {
                    if (!reference())
                        return false;
                }
                else
                {
                    ++p;
                }
            }
            ++p;
        }
    }

    /** At '&': one of the predefined entities (JUCE compares them ignoring case) or a character reference to a
        real character. */
    bool reference() noexcept
    {
        ++p;

        for (const char* predefined : {"amp;", "quot;", "apos;", "lt;", "gt;"})
        {
            if (startsWithIgnoringCase (predefined))
            {
                p += std::strlen (predefined);
                return true;
            }
        }

        if (*p != '#')
            return false;
        ++p;

        const bool hex = *p == 'x' || *p == 'X';
        if (hex)
            ++p;

        juce::int64 code = 0;
        int digits = 0;
        for (;; ++p, ++digits)
        {
            const int value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p)
                                  : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
            if (value < 0)
                break;
            if (digits >= (hex ? 6 : 7))
                return false;
            code = code * (hex ? 16 : 10) + value;
        }

        if (digits == 0 || *p != ';')
            return false;
        ++p;
        return code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }

    const char* p;
};
} // namespace

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;

    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::path (path.toStdString()), error);
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text)
{
    const char* utf8 = text.toRawUTF8();
    DocumentCheck check (utf8);
    if (!check.run())
        return nullptr;

    juce::String accepted = text;
    if (!check.cuts.empty())
    {
        juce::MemoryOutputStream kept;
        const char* from = utf8;
        for (const auto& [cutStart, cutEnd] : check.cuts)
        {
            kept.write (from, (size_t) (cutStart - from));
            from = cutEnd;
        }
        kept.write (from, std::strlen (from));
        accepted = kept.toUTF8();
    }

    // Parsed from a string, the document has no input source through which JUCE could open a file.
    juce::XmlDocument document (accepted);
    return document.getDocumentElement();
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
