#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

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

/** Wraps a document written as writeStateXml writes it (XML declaration, single line; see XmlWriter) the same way.
    Replaces the block's contents. */
void wrapStateText (std::string_view text, juce::MemoryBlock& destination);

/** Unwraps and parses a blob from the host. Null unless the blob is longer than 8 bytes, starts with the magic, has a
    positive byte count (read as signed 32 bits) and holds XML that parseUntrustedXml accepts within the nesting
    limit, without a document type declaration; a count larger than the blob reads what is there. */
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

} // namespace bexil
