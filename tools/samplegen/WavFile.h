#pragma once

// The one WAV layout the factory set uses: RIFF/WAVE with a "fmt " chunk (PCM, mono, 16-bit, 44100 Hz) and a
// "data" chunk, nothing else.

#include <cstdint>
#include <string>
#include <vector>

namespace samplegen
{

std::vector<uint8_t> encodeWav (const std::vector<double>& samples);

// Reads back exactly that layout; returns false for anything else.
bool decodeWav (const std::vector<uint8_t>& bytes, std::vector<double>& samples);

bool readFile (const std::string& path, std::vector<uint8_t>& bytes);
bool writeFile (const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace samplegen
