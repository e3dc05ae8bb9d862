#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace bexil
{

/** First four bytes of a state blob, little-endian: JUCE's binary XML wrapper. */
inline constexpr juce::uint32 stateMagic = 0x21324356;

/** No state we write nests deeper than three elements; anything beyond this is refused before JUCE's recursive
    parser sees it. */
inline constexpr int maxStateXmlDepth = 32;

/** Wraps the XML as the host keeps it: magic, byte count, the single-line UTF-8 text, a zero byte. Replaces the
    block's contents. */
void writeStateXml (const juce::XmlElement& xml, juce::MemoryBlock& destination);

/** Unwraps and parses a blob from the host. Null unless the blob is longer than 8 bytes, starts with the magic, has a
    positive byte count (read as signed 32 bits) and holds well-formed XML within the nesting limit; a count larger
    than the blob reads what is there. */
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

/** True when the text (well-formed UTF-8, as readStateXml makes it) is one well-formed element (with an optional
    declaration, comments and processing instructions before it) that nests no deeper than maxDepth, so JUCE's parser
    recurses no deeper either. Refuses what could make that parser recurse without bound: document type declarations
    (their entities expand recursively), malformed entity references and any tag it cannot follow exactly; and what
    would take it quadratic time: attribute values full of character references, or more than a thousand distinct
    tag and attribute names. */
bool xmlNestsWithin (const juce::String& text, int maxDepth);

} // namespace bexil
