/*
 * Checks the filter that setupSvf tunes and that svfLowPass, svfBandPass and svfHighPass run one
 * sample at a time. sineGain drives a fresh SvfState with one second of a sine and measures the
 * tone's steady amplitude at one output. The tests compare those gains with the expected filter
 * shapes, check how setupSvf clamps the cutoff it is given, and check that retuning leaves the
 * integrator values ic1 and ic2 as they were.
 */
#include "engine/Svf.h"
#include "tests/support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace bexil
{
namespace
{

// Which of the filter's three outputs sineGain reads, one output per run.
enum class Output
{
    low,
    band,
    high
};

// Steady-state gain of a filter for a sine at hz.
double sineGain (float cutoff, float q, Output output, double hz, double fs = 48000.0)
{
    SvfState f;
    setupSvf (f, cutoff, q, static_cast<float> (fs));
    const size_t n = static_cast<size_t> (fs);
    std::vector<float> y (n);
    for (size_t i = 0; i < n; ++i)
    {
        const auto x = static_cast<float> (std::sin (2.0 * 3.14159265358979323846 * hz * static_cast<double> (i) / fs));
        switch (output)
        {
            case Output::low:
                y[i] = svfLowPass (f, x);
                break;
            case Output::band:
                y[i] = svfBandPass (f, x);
                break;
            case Output::high:
                y[i] = svfHighPass (f, x);
                break;
        }
    }
    // Only frames n/2 to n are measured, so the start-up transient from the zeroed state has half
    // a second to die away before it could count.
    return test::toneAmplitude (y, fs, hz, n / 2, n);
}

TEST (Svf, ResponsesMatchTheFilterShapes)
{
    struct Case
    {
        const char* name;
        float cutoff;
        float q;
        Output output;
        double hz;
        double gain;
        double tolerance;
    };
    // At its cutoff each output of this filter gives q (band-pass) or q at the crossing of low and high.
    const Case cases[] = {
        {"low-pass passes the bass", 1000.0f, 0.7f, Output::low, 50.0, 1.0, 0.01},
        {"low-pass at cutoff", 1000.0f, 0.7f, Output::low, 1000.0, 0.7, 0.01},
        {"low-pass two octaves up", 1000.0f, 0.7f, Output::low, 4000.0, 1.0 / 16.0, 0.01},
        {"high-pass blocks the bass", 1000.0f, 0.7f, Output::high, 50.0, 0.0025, 0.002},
        {"high-pass at cutoff", 1000.0f, 0.7f, Output::high, 1000.0, 0.7, 0.01},
        {"high-pass passes the top", 1000.0f, 0.7f, Output::high, 12000.0, 1.0, 0.02},
        {"band-pass centre", 3000.0f, 1.5f, Output::band, 3000.0, 1.5, 0.02},
        {"band-pass a decade below", 3000.0f, 1.5f, Output::band, 300.0, 0.0995, 0.005},
        {"q is limited to 0.05", 1000.0f, 0.0f, Output::band, 1000.0, 0.05, 0.002},
    };
    // Worked values: two octaves above a 1000 Hz cutoff the low-pass falls as (1000/4000)^2 =
    // 1/16, and at 50 Hz the high-pass falls as (50/1000)^2 = 0.0025. A q of 0 is raised to 0.05,
    // which the band-pass then gives at its centre.
    for (const auto& c : cases)
        EXPECT_NEAR (sineGain (c.cutoff, c.q, c.output, c.hz), c.gain, c.tolerance) << c.name;
}

TEST (Svf, CutoffIsKeptBetweenTenHertzAndJustBelowHalfTheRate)
{
    const float fs = 44100.0f;
    auto gFor = [fs] (float cutoff)
    {
        SvfState f;
        setupSvf (f, cutoff, 0.7f, fs);
        return f.g;
    };
    // Cutoffs at or below 10 Hz, and NaN, must all give exactly the coefficient that 10 Hz gives.
    EXPECT_EQ (gFor (0.0f), gFor (10.0f));
    EXPECT_EQ (gFor (-500.0f), gFor (10.0f));
    EXPECT_EQ (gFor (std::nanf ("")), gFor (10.0f));
    // 30000 Hz and 1e9 Hz both lie above 0.49 × 44100 = 21609 Hz, so both clamp to that cutoff and
    // must still give a finite g.
    EXPECT_EQ (gFor (30000.0f), gFor (0.49f * fs));
    EXPECT_EQ (gFor (1.0e9f), gFor (0.49f * fs));
    EXPECT_LT (gFor (10.0f), gFor (11.0f));
    EXPECT_TRUE (std::isfinite (gFor (1.0e9f)));
}

TEST (Svf, RetuningKeepsTheIntegratorStates)
{
    SvfState f;
    setupSvf (f, 500.0f, 0.7f, 48000.0f);
    // Ten samples of a constant 1 leave the integrators nonzero, as the last check requires, so
    // the equality checks cannot pass merely because both values are zero.
    for (int i = 0; i < 10; ++i)
        svfLowPass (f, 1.0f);
    const float ic1 = f.ic1, ic2 = f.ic2;
    setupSvf (f, 5000.0f, 2.0f, 48000.0f);
    EXPECT_EQ (f.ic1, ic1);
    EXPECT_EQ (f.ic2, ic2);
    EXPECT_NE (ic2, 0.0f);
}

} // namespace
} // namespace bexil
