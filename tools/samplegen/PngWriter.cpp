/*
 * Encodes an IndexedImage as a PNG byte stream in memory, then hands the whole stream to writeFile
 * in one call. writePng emits the signature and then the IHDR, PLTE, IDAT and IEND chunks through
 * putChunk, which frames each body with its length and a CRC. zlibStored wraps the pixel rows,
 * each led by a filter byte, in uncompressed stored blocks, so the file size grows with width
 * times height.
 */
#include "tools/samplegen/PngWriter.h"

#include "tools/samplegen/WavFile.h"

#include <algorithm>

namespace samplegen
{
namespace
{

uint32_t crc32 (const uint8_t* data, size_t size, uint32_t crc = 0)
{
    // The 256-entry table is built once, on the first call, and then shared by all later calls.
    static const auto table = []
    {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Inverting before and after lets a caller pass an earlier result as crc to continue over more
    // bytes; the default of zero starts a fresh checksum.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

void putBig32 (std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back (static_cast<uint8_t> ((v >> shift) & 0xff));
}

void putChunk (std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body)
{
    // The length counts only the body, but the CRC covers the four type bytes plus the body, which
    // is why they are joined in typed first.
    putBig32 (out, static_cast<uint32_t> (body.size()));
    std::vector<uint8_t> typed (type, type + 4);
    typed.insert (typed.end(), body.begin(), body.end());
    out.insert (out.end(), typed.begin(), typed.end());
    putBig32 (out, crc32 (typed.data(), typed.size()));
}

std::vector<uint8_t> zlibStored (const std::vector<uint8_t>& raw)
{
    std::vector<uint8_t> z{0x78, 0x01};
    size_t pos = 0;
    // A do-while, so empty input still gives one final stored block of length zero. Each block
    // holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465, and only the
    // second is flagged last.
    do
    {
        const size_t n = std::min<size_t> (65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        z.push_back (last ? 1 : 0);
        // Block length in little-endian order, followed by its one's complement, as stored blocks
        // require.
        z.push_back (static_cast<uint8_t> (n & 0xff));
        z.push_back (static_cast<uint8_t> (n >> 8));
        z.push_back (static_cast<uint8_t> (~n & 0xff));
        z.push_back (static_cast<uint8_t> ((~n >> 8) & 0xff));
        z.insert (z.end(), raw.begin() + static_cast<std::ptrdiff_t> (pos),
                  raw.begin() + static_cast<std::ptrdiff_t> (pos + n));
        pos += n;
    } while (pos < raw.size());

    // Adler-32 of the uncompressed bytes, appended big-endian as the stream's trailer.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw)
    {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBig32 (z, (b << 16) | a);
    return z;
}

} // namespace

bool writePng (const std::string& path, const IndexedImage& image)
{
    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

    std::vector<uint8_t> header;
    putBig32 (header, static_cast<uint32_t> (image.width));
    putBig32 (header, static_cast<uint32_t> (image.height));
    header.insert (header.end(), {8, 3, 0, 0, 0}); // 8-bit palette, no interlace
    putChunk (out, "IHDR", header);

    std::vector<uint8_t> palette;
    for (const auto& rgb : image.palette)
        palette.insert (palette.end(), rgb.begin(), rgb.end());
    // image.palette always has 256 entries, so PLTE always carries 768 bytes, whatever indices the
    // pixels use.
    putChunk (out, "PLTE", palette);

    std::vector<uint8_t> raw;
    // One extra byte per row holds the filter type.
    raw.reserve (static_cast<size_t> ((image.width + 1) * image.height));
    for (int y = 0; y < image.height; ++y)
    {
        raw.push_back (0); // no row filter
        const auto row = image.pixels.begin() + static_cast<std::ptrdiff_t> (y * image.width);
        raw.insert (raw.end(), row, row + image.width);
    }
    putChunk (out, "IDAT", zlibStored (raw));
    putChunk (out, "IEND", {});
    return writeFile (path, out);
}

} // namespace samplegen
