// Draws all 55 factory samples into one PNG so a person can look over the set: for each sample its name, length
// and peak, its waveform and a spectrogram (log frequency 20 Hz .. 22 kHz, -100 .. 0 dBFS).
//
//   bexil_samplepicture <wav folder> <picture.png> [part of resource names to show, e.g. "tom_"]

#include "engine/FactorySampleTable.h"
#include "tools/samplegen/PixelFont.h"
#include "tools/samplegen/PngWriter.h"
#include "tools/samplegen/WavFile.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

namespace
{

using samplegen::IndexedImage;

// Tiles sit five to a row, each 320 pixels wide, stacking a text band, a waveform strip and a
// spectrogram with a gap below, so tileHeight is 34 + 64 + 110 + 6 = 214.
constexpr int columns = 5;
constexpr int tileWidth = 320;
constexpr int labelHeight = 34;
constexpr int waveHeight = 64;
constexpr int spectrumHeight = 110;
constexpr int gap = 6;
constexpr int tileHeight = labelHeight + waveHeight + spectrumHeight + gap;

// Palette: 0..199 the spectrogram's heat scale, then the fixed colours.
constexpr uint8_t heatLevels = 200;
// The fixed colours start at index 200, right after the heat scale, so heat levels 0..199 never
// overlap them.
constexpr uint8_t background = 200;
constexpr uint8_t waveColour = 201;
constexpr uint8_t textColour = 202;
constexpr uint8_t axisColour = 203;
constexpr uint8_t dimText = 204;
constexpr uint8_t waveBackground = 205;

// Fills the 200 heat entries by linear interpolation between five colour stops, then sets the six
// fixed colours; it must run before writePng so that every index drawn has a colour.
void makePalette (IndexedImage& image)
{
    // Black through violet, red and orange to pale yellow.
    static constexpr double stops[][4] = {
        {0.0, 0, 0, 4}, {0.25, 60, 10, 100}, {0.5, 170, 40, 100}, {0.75, 245, 120, 20}, {1.0, 252, 250, 170}};
    for (int i = 0; i < heatLevels; ++i)
    {
        const double v = i / double (heatLevels - 1);
        int s = 0;
        // Finds the segment whose upper stop is at or above v, capped at the last one; for i =
        // 100, v ≈ 0.5025 passes the 0.5 stop, so s = 2 and f ≈ 0.01, giving about (171, 41, 99).
        while (s < 3 && v > stops[s + 1][0])
            ++s;
        const double f = (v - stops[s][0]) / (stops[s + 1][0] - stops[s][0]);
        for (int c = 0; c < 3; ++c)
            image.palette[static_cast<size_t> (i)][static_cast<size_t> (c)] =
                static_cast<uint8_t> (std::lround (stops[s][c + 1] + f * (stops[s + 1][c + 1] - stops[s][c + 1])));
    }
    image.palette[background] = {24, 26, 30};
    image.palette[waveColour] = {110, 200, 255};
    image.palette[textColour] = {235, 235, 235};
    image.palette[axisColour] = {70, 74, 82};
    image.palette[dimText] = {150, 155, 165};
    image.palette[waveBackground] = {12, 13, 16};
}

// An in-place iterative radix-2 forward transform; the size must be a power of two (1024 here),
// because the bit reversal and the halving butterflies assume it.
void fft (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Reorders the data into bit-reversed index order: j counts in reversed bit order by clearing
    // its high set bits and setting the next one, and swapping only when i < j exchanges each pair
    // once.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    // Merges blocks of doubling length with butterflies; the negative angle makes this the forward
    // transform, and w advances by multiplying with step instead of calling cos and sin for each
    // k.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -2.0 * 3.14159265358979323846 / static_cast<double> (len);
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Draws one tile at (x0, y0) from samples taken to be at 44.1 kHz; index is the table position
// shown in the title, not the tile's place in the grid.
void drawTile (IndexedImage& image, int x0, int y0, const std::vector<double>& s, const bexil::FactorySample& row,
               int index)
{
    // Builds a pixel callback for drawText that writes the chosen colour into image.
    auto plot = [&] (uint8_t colour) { return [&image, colour] (int x, int y) { image.set (x, y, colour); }; };

    double peak = 0.0;
    for (double v : s)
        peak = std::max (peak, std::abs (v));
    char info[96];
    // The length in ms is samples / 44.1, so 22050 samples prints 500 MS; the 1e-9 floor makes a
    // silent sample read -180 DB instead of minus infinity.
    std::snprintf (info, sizeof info, "%d MS  PEAK %.1f DB",
                   static_cast<int> (std::lround (static_cast<double> (s.size()) / 44.1)),
                   20.0 * std::log10 (std::max (peak, 1e-9)));
    const std::string title = std::to_string (index) + " " + std::string (row.displayName);
    samplegen::drawText (title, x0 + 4, y0 + 2, 2, plot (textColour));
    samplegen::drawText (std::string (row.resourceName) + "  " + info, x0 + 4, y0 + 20, 1, plot (dimText));

    // Waveform: the min and max of each column's slice.
    const int wy = y0 + labelHeight;
    const int mid = wy + waveHeight / 2;
    for (int x = 0; x < tileWidth; ++x)
    {
        for (int y = wy; y < wy + waveHeight; ++y)
            image.set (x0 + x, y, waveBackground);
        image.set (x0 + x, mid, axisColour);
        // At least one period of the lowest kick per column, or low drums alias into false beating patterns.
        const size_t from = s.size() * static_cast<size_t> (x) / tileWidth;
        // 1400 samples is about 32 ms, one period of roughly 31.5 Hz; a slice shorter than that
        // reaches into the following columns, and the i < s.size() test stops it at the end.
        const size_t to = std::max (from + 1400, s.size() * static_cast<size_t> (x + 1) / tileWidth);
        // Starting lo and hi at zero makes every bar touch the centre line, even when a slice is
        // all of one sign.
        double lo = 0.0, hi = 0.0;
        for (size_t i = from; i < to && i < s.size(); ++i)
        {
            lo = std::min (lo, s[i]);
            hi = std::max (hi, s[i]);
        }
        // Values scale by 31 pixels, so +1 lands one pixel below the strip's top edge and -1 on
        // its last row.
        const int top = mid - static_cast<int> (std::lround (hi * (waveHeight / 2 - 1)));
        const int bottom = mid - static_cast<int> (std::lround (lo * (waveHeight / 2 - 1)));
        for (int y = top; y <= bottom; ++y)
            image.set (x0 + x, y, waveColour);
    }

    // Spectrogram: 1024-point Hann frames centred on each column, rows spaced logarithmically.
    constexpr size_t frame = 1024;
    const int sy = wy + waveHeight;
    double windowSum = 0.0;
    std::vector<double> window (frame);
    for (size_t i = 0; i < frame; ++i)
    {
        // This is a Hann window; its sum (512 for 1024 points) is used below to turn bin
        // magnitudes back into sample amplitude.
        window[i] = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * static_cast<double> (i) / frame);
        windowSum += window[i];
    }
    std::vector<std::complex<double>> bins (frame);
    for (int x = 0; x < tileWidth; ++x)
    {
        // Each frame is centred on the column's first sample and padded with zeros where it runs
        // past either end of the signal.
        const auto centre = static_cast<long> (s.size() * static_cast<size_t> (x) / tileWidth);
        for (size_t i = 0; i < frame; ++i)
        {
            const long at = centre - static_cast<long> (frame / 2) + static_cast<long> (i);
            const double v = at >= 0 && at < static_cast<long> (s.size()) ? s[static_cast<size_t> (at)] : 0.0;
            bins[i] = v * window[i];
        }
        fft (bins);
        for (int r = 0; r < spectrumHeight; ++r)
        {
            // Each row covers a band of bins; its loudest bin sets the colour.
            const double fLo = 20.0 * std::pow (1100.0, static_cast<double> (r) / spectrumHeight);
            const double fHi = 20.0 * std::pow (1100.0, static_cast<double> (r + 1) / spectrumHeight);
            auto b0 = static_cast<size_t> (std::floor (fLo * frame / 44100.0));
            auto b1 = std::max (b0 + 1, static_cast<size_t> (std::ceil (fHi * frame / 44100.0)));
            double m = 0.0;
            for (size_t b = b0; b < b1 && b < frame / 2; ++b)
                m = std::max (m, std::abs (bins[b]));
            // Doubling the magnitude and dividing by the window sum gives about 0 dB for a
            // full-scale sine at a bin centre; level maps -100 dB to heat 0 and 0 dB to heat 199,
            // clamping outside that range.
            const double db = 20.0 * std::log10 (std::max (2.0 * m / windowSum, 1e-12));
            const double level = std::clamp ((db + 100.0) / 100.0, 0.0, 1.0);
            // Row 0 is drawn at the bottom, so frequency rises upward.
            image.set (x0 + x, sy + spectrumHeight - 1 - r,
                       static_cast<uint8_t> (std::lround (level * (heatLevels - 1))));
        }
    }
    // Guides at 100 Hz, 1 kHz and 10 kHz.
    for (double f : {100.0, 1000.0, 10000.0})
    {
        // Uses the same log mapping as the rows, so 100 Hz lands on row 25, 1 kHz on row 61 and 10
        // kHz on row 98.
        const int r = static_cast<int> (std::lround (std::log (f / 20.0) / std::log (1100.0) * spectrumHeight));
        for (int x = 0; x < tileWidth; x += 4)
            image.set (x0 + x, sy + spectrumHeight - 1 - r, axisColour);
    }
}

} // namespace

int main (int argc, char** argv)
{
    // Exit code 2 means wrong usage; 1 means an unreadable WAV or an unwritable PNG.
    if (argc != 3 && argc != 4)
    {
        std::fprintf (stderr, "usage: %s <wav folder> <picture.png> [part of resource names to show]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // An empty filter matches every resource name, because find of an empty string returns 0.
    const std::string only = argc == 4 ? argv[3] : "";
    std::vector<int> shown;
    for (int i = 0; i < bexil::numFactorySamples; ++i)
        if (bexil::factorySamples[static_cast<size_t> (i)].resourceName.find (only) != std::string_view::npos)
            shown.push_back (i);
    // At least one row is kept so the image has a tile band even when nothing matches; the width
    // is 5 · 326 + 6 = 1636 pixels, and the extra 24 rows hold the heading.
    const int rows = std::max (1, (static_cast<int> (shown.size()) + columns - 1) / columns);
    IndexedImage image (columns * (tileWidth + gap) + gap, rows * tileHeight + gap + 24, background);
    makePalette (image);
    samplegen::drawText (
        "FACTORY SAMPLES: WAVEFORM, SPECTROGRAM 20 HZ - 22 KHZ (GUIDES 100 HZ, 1 KHZ, 10 KHZ), -100..0 DB", gap, 8, 1,
        [&] (int x, int y) { image.set (x, y, textColour); });

    int failures = 0;
    for (size_t n = 0; n < shown.size(); ++n)
    {
        const int i = shown[n];
        const int at = static_cast<int> (n);
        const auto& row = bexil::factorySamples[static_cast<size_t> (i)];
        std::string file (row.resourceName);
        // Replaces the resource name's last four characters with .wav to find the file in the
        // folder.
        file.replace (file.size() - 4, 4, ".wav");
        std::vector<uint8_t> bytes;
        std::vector<double> signal;
        // A file that cannot be read or decoded is reported and skipped, leaving its tile blank;
        // the picture is still written, but the exit code becomes 1.
        if (!samplegen::readFile (folder + "/" + file, bytes) || !samplegen::decodeWav (bytes, signal))
        {
            std::fprintf (stderr, "samplepicture: cannot read %s/%s\n", folder.c_str(), file.c_str());
            ++failures;
            continue;
        }
        // Tiles fill left to right, five per row, in the order of the shown list.
        drawTile (image, gap + (at % columns) * (tileWidth + gap), gap + 24 + (at / columns) * tileHeight, signal, row,
                  i);
    }
    if (!samplegen::writePng (argv[2], image))
    {
        std::fprintf (stderr, "samplepicture: cannot write %s\n", argv[2]);
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
