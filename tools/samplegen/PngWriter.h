#pragma once

// Minimal PNG output for the sample picture: 8-bit palette image, zlib stream of stored blocks. Plain C++ so the
// picture needs nothing beyond the compiler.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace samplegen
{

struct IndexedImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // one palette index per pixel, rows top to bottom
    std::array<std::array<uint8_t, 3>, 256> palette{};

    IndexedImage (int w, int h, uint8_t fill) : width (w), height (h), pixels (static_cast<size_t> (w * h), fill) {}

    void set (int x, int y, uint8_t index)
    {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[static_cast<size_t> (y * width + x)] = index;
    }
};

bool writePng (const std::string& path, const IndexedImage& image);

} // namespace samplegen
