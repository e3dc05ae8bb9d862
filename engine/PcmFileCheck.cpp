/*
 * Checks the header of a WAV, RF64, AIFF or AIFC stream before it is decoded. It walks the chunk
 * list, reads the format chunk ("fmt " or COMM) and finds the sound data chunk, returning
 * channels, rate, bits and frames, or nothing when the structure is malformed or outside the
 * accepted limits. Bytes bounds every read by the stream's real length and puts the stream back
 * where it found it once the check returns. Frames are counted only from data bytes actually
 * present, so a truncated file reports fewer frames rather than failing.
 */
#include "engine/PcmFileCheck.h"

namespace bexil
{
namespace
{

// Packs four characters little-endian, so le32 of a chunk ID's bytes equals tag of the same text;
// both readers compare IDs this way, AIFF included.
constexpr juce::uint32 tag (const char* name) noexcept
{
    return (juce::uint32) (juce::uint8) name[0] | ((juce::uint32) (juce::uint8) name[1] << 8) |
           ((juce::uint32) (juce::uint8) name[2] << 16) | ((juce::uint32) (juce::uint8) name[3] << 24);
}

bool rateWithinLimits (double rate) noexcept
{
    return rate >= minFileRate && rate <= maxFileRate;
}

// Reads fixed-size fields at known offsets of a stream whose real size is known, so nothing is read from beyond it.
class Bytes
{
public:
    explicit Bytes (juce::InputStream& s) : in (s), origin (s.getPosition()), size (s.getTotalLength() - origin) {}
    ~Bytes() { in.setPosition (origin); }
    Bytes (const Bytes&) = delete;
    Bytes& operator= (const Bytes&) = delete;

    // A negative position or length means the stream's size is unknown, and then no read can be
    // bounded, so both checks refuse such a stream.
    bool known() const noexcept { return origin >= 0 && size >= 0; }
    juce::int64 total() const noexcept { return size; }
    bool holds (juce::int64 pos, juce::int64 count) const noexcept
    {
        // Written as pos <= size - count so a huge count taken from a file cannot overflow; with
        // size 100 and pos 92, a count of 8 fits and a count of 9 does not.
        return pos >= 0 && count >= 0 && pos <= size - count;
    }

    // Fills `out` from `pos`; false (and nothing trusted) when the bytes are not all there.
    bool read (juce::int64 pos, juce::uint8* out, int count)
    {
        // The bounds test comes first, so the stream is never moved or read beyond its end.
        return holds (pos, count) && in.setPosition (origin + pos) && in.read (out, count) == count;
    }

private:
    juce::InputStream& in;
    const juce::int64 origin;
    const juce::int64 size;
};

juce::uint32 le32 (const juce::uint8* p) noexcept
{
    return juce::ByteOrder::littleEndianInt (p);
}
juce::uint16 le16 (const juce::uint8* p) noexcept
{
    return juce::ByteOrder::littleEndianShort (p);
}
juce::uint32 be32 (const juce::uint8* p) noexcept
{
    return juce::ByteOrder::bigEndianInt (p);
}
juce::uint16 be16 (const juce::uint8* p) noexcept
{
    return juce::ByteOrder::bigEndianShort (p);
}

bool bitsWeRead (unsigned int bits) noexcept
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Frames of `bytesPerFrame` in a sound data chunk that claims `claimed` bytes from `start`, counting only what the
// stream holds.
juce::int64 framesHeld (const Bytes& bytes, juce::int64 start, juce::int64 claimed, juce::int64 bytesPerFrame)
{
    // Example: claimed 1000 bytes from start 44 in a 600-byte stream leaves min(1000, 556) = 556
    // bytes, which is 139 frames of 4 bytes; a negative claim or start past the end gives 0.
    const auto present =
        std::min (std::max<juce::int64> (claimed, 0), std::max<juce::int64> (bytes.total() - start, 0));
    return present / bytesPerFrame;
}

} // namespace

std::optional<PcmFileLayout> checkWavFile (juce::InputStream& in)
{
    Bytes bytes (in);
    juce::uint8 head[12];
    // The form type at offset 8 is checked first; the container tag at offset 0 then decides
    // between RIFF and RF64.
    if (!bytes.known() || !bytes.read (0, head, (int) sizeof (head)) || le32 (head + 8) != tag ("WAVE"))
        return {};

    const bool rf64 = le32 (head) == tag ("RF64");
    if (!rf64 && le32 (head) != tag ("RIFF"))
        return {};

    // The RIFF size counts from byte 8, after the tag and the size field.
    juce::int64 end = 8 + (juce::int64) le32 (head + 4);
    juce::int64 pos = 12;
    juce::int64 rf64DataBytes = 0;
    if (rf64)
    {
        // The 64-bit sizes of an RF64 file come first, in a chunk of their own.
        juce::uint8 ds64[8 + 24];
        // The ds64 body must be at least 28 bytes and wholly present; its 64-bit RIFF and data
        // sizes replace the 32-bit ones.
        if (!bytes.read (pos, ds64, (int) sizeof (ds64)) || le32 (ds64) != tag ("ds64") || le32 (ds64 + 4) < 28 ||
            !bytes.holds (pos + 8, le32 (ds64 + 4)))
            return {};
        end = 8 + (juce::int64) juce::ByteOrder::littleEndianInt64 (ds64 + 8);
        rf64DataBytes = (juce::int64) juce::ByteOrder::littleEndianInt64 (ds64 + 16);
        const juce::int64 length = le32 (ds64 + 4);
        // Chunks are padded to an even length: a 27-byte body moves pos on by 8 + 27 + 1 = 36.
        pos += 8 + length + (length & 1);
    }
    // Clamping to the stream's size ends the walk at the real end, whatever the header claims.
    end = std::min (end, bytes.total());

    std::optional<PcmFileLayout> format;
    std::optional<juce::int64> dataStart;
    juce::int64 dataBytes = 0;
    juce::uint8 header[8];
    while (pos < end && bytes.read (pos, header, (int) sizeof (header)))
    {
        const auto type = le32 (header);
        juce::int64 length = le32 (header + 4);
        const auto body = pos + 8;

        if (type == tag ("data"))
        {
            // A second data chunk makes the file's sound ambiguous, so it is refused.
            if (dataStart)
                return {};
            // The one chunk allowed to run past the end: a recording cut short still plays what it has.
            dataStart = body;
            dataBytes = rf64 ? rf64DataBytes : length;
            // Here the 32-bit length is replaced by the ds64 size, so stepping past the data chunk
            // lands where the next chunk starts.
            if (rf64 && rf64DataBytes > 0)
                length = rf64DataBytes;
        }
        else if (!bytes.holds (body, length))
        {
            return {};
        }
        else if (type == tag ("fmt "))
        {
            juce::uint8 fmt[16];
            // A second or short fmt chunk is refused.
            if (format || length < 16 || !bytes.read (body, fmt, (int) sizeof (fmt)))
                return {};
            const auto code = le16 (fmt);
            PcmFileLayout layout;
            layout.channels = le16 (fmt + 2);
            layout.sampleRate = (double) le32 (fmt + 4);
            // Channels sit at offset 2, the rate at 4 and the bits per sample at 14 of the fmt
            // body.
            layout.bitsPerSample = le16 (fmt + 14);
            // PCM, IEEE float and the extensible form of either; JUCE refuses every other code but one, which hands
            // the whole file to another decoder.
            if ((code != 1 && code != 3 && code != 0xfffe) || layout.channels < 1 ||
                layout.channels > maxFileChannels || !rateWithinLimits (layout.sampleRate) ||
                !bitsWeRead (layout.bitsPerSample))
                return {};
            format = layout;
        }
        pos = body + length + (length & 1);
    }

    if (!format)
        return {};
    if (dataStart)
        format->frames = framesHeld (bytes, *dataStart, dataBytes, format->channels * format->bitsPerSample / 8);
    return format;
}

std::optional<PcmFileLayout> checkAiffFile (juce::InputStream& in)
{
    Bytes bytes (in);
    juce::uint8 head[12];
    if (!bytes.known() || !bytes.read (0, head, (int) sizeof (head)) || le32 (head) != tag ("FORM") ||
        (le32 (head + 8) != tag ("AIFF") && le32 (head + 8) != tag ("AIFC")))
        return {};

    // The size is read as signed, so one with its top bit set makes end negative; the walk then
    // finds no COMM and the file is refused.
    const auto end = std::min (8 + (juce::int64) (juce::int32) be32 (head + 4), bytes.total());
    juce::int64 pos = 12;

    std::optional<PcmFileLayout> format;
    juce::int64 claimedFrames = 0;
    std::optional<juce::int64> dataStart;
    juce::int64 dataBytes = 0;
    juce::uint8 header[8];
    while (pos < end && bytes.read (pos, header, (int) sizeof (header)))
    {
        const auto type = le32 (header);
        const juce::int64 length = be32 (header + 4);
        const auto body = pos + 8;

        if (type == tag ("SSND"))
        {
            juce::uint8 offset[4];
            if (dataStart || length < 8 || !bytes.read (body, offset, (int) sizeof (offset)))
                return {};
            // The offset is signed and must leave room inside the chunk after its 8-byte offset
            // and block-size fields.
            const juce::int64 skip = (juce::int32) be32 (offset);
            if (skip < 0 || skip > length - 8)
                return {};
            // Like a WAV data chunk, it may be cut short by the end of the file.
            dataStart = body + 8 + skip;
            dataBytes = length - 8 - skip;
        }
        else if (!bytes.holds (body, length))
        {
            return {};
        }
        else if (type == tag ("COMM"))
        {
            juce::uint8 comm[22];
            // COMM holds channels (2 bytes), frames (4), bits (2) and the 10-byte rate; AIFC adds
            // a compression type at offset 18.
            if (format || length < 18 || !bytes.read (body, comm, 18))
                return {};
            PcmFileLayout layout;
            layout.channels = be16 (comm);
            claimedFrames = (juce::int32) be32 (comm + 2);
            layout.bitsPerSample = be16 (comm + 6);

            // The rate is an 80-bit float; like JUCE, take only exponents that give a whole number of Hz in 32 bits.
            const auto* rate = comm + 8;
            if ((rate[0] & 0x80) != 0 || rate[0] <= 0x3f || rate[0] > 0x40 || (rate[0] == 0x40 && rate[1] > 0x1c))
                return {};
            // With the sign bit clear and the exponent between 0x4000 and 0x401C, the shift runs
            // from 30 down to 2; 44100 Hz has exponent 0x400E and mantissa 0xAC440000, and a shift
            // of 16 gives 0xAC44 = 44100.
            layout.sampleRate = (double) (be32 (rate + 2) >> (16414 - be16 (rate)));

            if (length > 18)
            {
                // Reread at 22 bytes to reach the compression type, only when the chunk is long
                // enough to hold it.
                if (!bytes.read (body, comm, (int) sizeof (comm)))
                    return {};
                const auto compression = le32 (comm + 18);
                const bool floats = compression == tag ("fl32") || compression == tag ("FL32");
                if (!floats && compression != tag ("NONE") && compression != tag ("twos") &&
                    compression != tag ("sowt"))
                    return {};
                // A float compression type is accepted only with 32-bit samples.
                if (floats && layout.bitsPerSample != 32)
                    return {};
            }
            if (layout.channels < 1 || layout.channels > maxFileChannels || !rateWithinLimits (layout.sampleRate) ||
                !bitsWeRead (layout.bitsPerSample))
                return {};
            format = layout;
        }
        const auto chunkEnd = body + length;
        // AIFF pads to an even end position rather than by an odd length.
        pos = chunkEnd + (chunkEnd & 1);
    }

    if (!format)
        return {};
    if (dataStart)
        format->frames =
            std::min (std::max<juce::int64> (claimedFrames, 0),
                      framesHeld (bytes, *dataStart, dataBytes, format->channels * format->bitsPerSample / 8));
    return format;
}

} // namespace bexil
