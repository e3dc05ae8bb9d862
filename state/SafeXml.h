#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace bexil
{

/** Kit and beat files come from other people, so reading them is bounded: the largest file we read, and the deepest
    element nesting we accept (our own files nest two deep). */
inline constexpr juce::int64 maxXmlFileBytes = 1 << 20;
inline constexpr int maxXmlDepth = 64;

/** True for an existing regular file, following symbolic links: not a folder, device, pipe or socket, which could
    block a reader or never end. */
bool isRegularFile (const juce::File& file);

/** Text of a file's bytes in whichever Unicode form its byte-order mark names (UTF-8 without one). */
juce::String textFromFileBytes (const void* data, size_t size);

/** What to do with a document type declaration before the root element. */
enum class DocumentType
{
    drop,  // cut out unread
    refuse // the whole document is refused
};

/** The bytes as a String, with every byte that does not belong to well-formed UTF-8 replaced by U+FFFD. */
juce::String stringFromUtf8 (const void* data, std::size_t numBytes);

/** Parses XML from outside without consulting anything outside the text. Bytes of the text that are not well-formed
    UTF-8 become U+FFFD first. A document type declaration is dropped unread or refuses the document, so no external
    file is opened and no declared entity expands; processing instructions are dropped; entity references are
    limited to the five predefined ones and character references to real characters; names are ASCII; elements
    nest at most maxDepth deep (JUCE's parser recurses per level); and what would take JUCE's parser quadratic time
    is refused: attribute values full of character references, or more than a thousand distinct tag and attribute
    names. Null for anything else or for text that is not well-formed. */
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, int maxDepth, DocumentType documentType);

/** parseUntrustedXml of stringFromUtf8 (data, numBytes), without making the String first. */
std::unique_ptr<juce::XmlElement> parseUntrustedUtf8 (const void* data, std::size_t numBytes, int maxDepth,
                                                      DocumentType documentType);

/** parseUntrustedXml for kit and beat files: nesting up to maxXmlDepth, a document type declaration dropped. */
std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text);

/** Reads a regular file of at most maxXmlFileBytes (UTF-8, or UTF-16 with a byte order mark) and parses it with
    parseXmlText. Null when the file is missing, not a regular file, too large, unreadable or not accepted. */
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file);

/** A free name for the temporary file that replaces the target: hidden, beside it, and not ending in the target's
    extension. An empty File when none is free. */
juce::File temporarySiblingFor (const juce::File& target);

/** Writes the document in JUCE's default text format (declaration, CR LF, attributes wrapped at 60 columns) into a
    temporary file beside the target (temporarySiblingFor), which then replaces the target, so a save cut short never
    shows up as a file of the target's kind. False when the
    temporary file cannot be opened, the write fails or the replacement fails; the target is then untouched. */
bool writeXmlFile (const juce::XmlElement& xml, const juce::File& target);

} // namespace bexil
