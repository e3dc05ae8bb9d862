/*
 * Packs state XML into host blobs and back: a little-endian magic and text length, the UTF-8 text,
 * then a zero byte. readStateXml checks that header before the guarded parser sees the text.
 */
#include "state/StateEnvelope.h"

#include "state/SafeXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>

namespace bexil
{
void writeStateXml (const juce::XmlElement& xml, juce::MemoryBlock& destination)
{
    juce::AudioProcessor::copyXmlToBinary (xml, destination);
}

void wrapStateText (std::string_view text, juce::MemoryBlock& destination)
{
    // Header, text, zero: 100 bytes of text make a 109-byte block.
    destination.setSize (text.size() + 9);
    auto* bytes = static_cast<char*> (destination.getData());
    // Both words are stored little-endian whatever the machine, as readStateXml reads them.
    const juce::uint32 header[] = { juce::ByteOrder::swapIfBigEndian (stateMagic),
                                    juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size()) };
    std::memcpy (bytes, header, sizeof (header));
    std::memcpy (bytes + 8, text.data(), text.size());
    bytes[8 + text.size()] = 0;
}

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return {};

    // Read as signed, so a count with the top bit set comes out negative and is refused below.
    const auto declared = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (declared <= 0)
        return {};

    // A count past the end reads only what is there: 500 declared in a 108-byte blob reads 100.
    const int numBytes = std::min (declared, sizeInBytes - 8);
    // Our own states never carry a document type declaration; one in a blob is refused rather than dropped.
    return parseUntrustedUtf8 (bytes + 8, (std::size_t) numBytes, maxStateXmlDepth, DocumentType::refuse);
}

} // namespace bexil
