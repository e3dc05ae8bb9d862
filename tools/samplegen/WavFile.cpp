/*
 * Writes and reads a single fixed WAV layout: a 44-byte header of little-endian fields followed by
 * 16-bit samples. encodeWav builds that header with the put helpers. decodeWav checks every header
 * field against the same fixed values with the get helpers and requires the chunk sizes to match
 * the byte count exactly, so any other layout or trailing data is refused. readFile and writeFile
 * move whole files as byte vectors.
 */
#include "tools/samplegen/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace samplegen
{
namespace
{

// Writes little-endian, low byte first, matching get16 and get32.
void put16 (std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back (static_cast<uint8_t> (v & 0xff));
    out.push_back (static_cast<uint8_t> ((v >> 8) & 0xff));
}

void put32 (std::vector<uint8_t>& out, uint32_t v)
{
    put16 (out, v & 0xffff);
    put16 (out, v >> 16);
}

void putTag (std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back (static_cast<uint8_t> (tag[i]));
}

// These readers do no bounds check; decodeWav confirms at least 44 bytes before any read, and it
// reads samples only within the checked data length.
uint32_t get32 (const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t> (b[at]) | static_cast<uint32_t> (b[at + 1]) << 8 |
           static_cast<uint32_t> (b[at + 2]) << 16 | static_cast<uint32_t> (b[at + 3]) << 24;
}

uint32_t get16 (const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t> (b[at]) | static_cast<uint32_t> (b[at + 1]) << 8;
}

bool tagAt (const std::vector<uint8_t>& b, size_t at, const char* tag)
{
    return std::memcmp (&b[at], tag, 4) == 0;
}

} // namespace

std::vector<uint8_t> encodeWav (const std::vector<double>& samples)
{
    // Each mono sample takes two bytes, so 1000 samples give 2000 data bytes and a RIFF size of
    // 2036.
    const auto dataBytes = static_cast<uint32_t> (samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve (44 + dataBytes);
    putTag (out, "RIFF");
    put32 (out, 36 + dataBytes);
    putTag (out, "WAVE");
    putTag (out, "fmt ");
    put32 (out, 16);
    put16 (out, 1);         // PCM
    put16 (out, 1);         // mono
    put32 (out, 44100);     // frames per second
    put32 (out, 44100 * 2); // bytes per second
    put16 (out, 2);         // bytes per frame
    put16 (out, 16);        // bits per sample
    putTag (out, "data");
    put32 (out, dataBytes);
    for (double x : samples)
    {
        // Values are clamped, then scaled by 32767, so ±1 becomes ±32767; decoding divides by
        // 32768, so a round trip of 1.0 returns about 0.99997.
        const auto v = static_cast<int32_t> (std::lround (std::clamp (x, -1.0, 1.0) * 32767.0));
        // The int16 and uint16 casts keep the two's-complement bit pattern of negative values.
        put16 (out, static_cast<uint32_t> (static_cast<uint16_t> (static_cast<int16_t> (v))));
    }
    // A chunk of odd size would need a pad byte; 16-bit mono data never has one.
    return out;
}

bool decodeWav (const std::vector<uint8_t>& b, std::vector<double>& samples)
{
    // The RIFF size must equal the file size minus 8, so extra chunks or trailing bytes fail.
    if (b.size() < 44 || !tagAt (b, 0, "RIFF") || !tagAt (b, 8, "WAVE") || get32 (b, 4) != b.size() - 8)
        return false;
    if (!tagAt (b, 12, "fmt ") || get32 (b, 16) != 16 || get16 (b, 20) != 1 || get16 (b, 22) != 1 ||
        get32 (b, 24) != 44100 || get32 (b, 28) != 88200 || get16 (b, 32) != 2 || get16 (b, 34) != 16)
        return false;
    // The data size must cover every byte after the header.
    if (!tagAt (b, 36, "data") || get32 (b, 40) != b.size() - 44)
        return false;
    samples.resize ((b.size() - 44) / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t> (get16 (b, 44 + 2 * i)) / 32768.0;
    return true;
}

bool readFile (const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in (path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    return true;
}

bool writeFile (const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
    // A stream that failed to open also fails the write, so both cases return false.
    return static_cast<bool> (out);
}

} // namespace samplegen
