#pragma once

// Small spectral measurements for audio tests: the amplitude of one frequency in a stretch of signal, and the
// strongest frequency inside a search range. Hann-windowed so neighbouring partials and the stretch's ends
// barely leak into the result.

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace bexil::test
{

// Amplitude of the component at frequency hz in signal[from, to).
inline double toneAmplitude (const std::vector<float>& signal, double sampleRate, double hz, size_t from, size_t to)
{
    const double pi = 3.14159265358979323846;
    const size_t n = to - from;

    // Both the probe and the window advance by rotation, so the scan needs no trigonometry per sample.
    const auto probeStep = std::polar (1.0, -2.0 * pi * hz / sampleRate);
    auto probe = std::polar (1.0, -2.0 * pi * hz * static_cast<double> (from) / sampleRate);
    const auto windowStep = std::polar (1.0, 2.0 * pi / static_cast<double> (n - 1));
    std::complex<double> windowPhase (1.0, 0.0);

    std::complex<double> sum (0.0, 0.0);
    double windowSum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * windowPhase.real();
        sum += (w * signal[from + i]) * probe;
        windowSum += w;
        probe *= probeStep;
        windowPhase *= windowStep;
    }
    return 2.0 * std::abs (sum) / windowSum;
}

// Frequency of the strongest component between lowHz and highHz in signal[from, to), found by a coarse scan
// and a fine scan around the coarse maximum.
inline double peakFrequency (const std::vector<float>& signal, double sampleRate, double lowHz, double highHz,
                             size_t from, size_t to)
{
    auto scan = [&] (double lo, double hi, double step)
    {
        double best = lo, bestAmp = -1.0;
        for (double f = lo; f <= hi; f += step)
        {
            const double a = toneAmplitude (signal, sampleRate, f, from, to);
            if (a > bestAmp)
            {
                bestAmp = a;
                best = f;
            }
        }
        return best;
    };

    const double coarseStep = (highHz - lowHz) / 200.0;
    const double coarse = scan (lowHz, highHz, coarseStep);
    return scan (coarse - coarseStep, coarse + coarseStep, coarseStep / 100.0);
}

} // namespace bexil::test
