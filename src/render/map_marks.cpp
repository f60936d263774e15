/*
 * Picks the spacing of latitude and longitude lines from a fixed ladder of steps, writes seconds
 * of arc as degree, minute and second labels, and rounds a scale bar to 1, 2 or 5 times a power of
 * ten metres. The three functions share no state.
 */
#include "render/map_marks.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

namespace tozelka {

double graticuleStepSec(double pixelsPerSecond, double minPixels)
{
    // Steps in seconds of arc, from 1″ through 1° (3600) up to 50° (180000).
    static constexpr double kSteps[] = {1,    2,    5,    10,   15,   30,    60,    120,   300,    600,
                                        900,  1800, 3600, 7200, 18000, 36000, 72000, 180000};
    for (const double step : kSteps)
        if (step * pixelsPerSecond >= minPixels)
            return step;
    // If even the largest step leaves fewer than minPixels between lines, it is used anyway.
    return kSteps[std::size(kSteps) - 1];
}

QString graticuleLabel(double seconds)
{
    const bool negative = seconds < 0;
    // Rounded to whole seconds before splitting, so 59.6″ reads 0°01′ and never 0°00′60″.
    const long long total = std::llround(std::abs(seconds));
    const long long degrees = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long rest = total % 60;
    QString text = (negative ? QStringLiteral("-") : QString()) + QString::number(degrees) + u'°';
    // Minutes are written whenever seconds are, so 30″ past a whole degree reads 35°00′30″.
    if (minutes != 0 || rest != 0)
        text += QStringLiteral("%1′").arg(minutes, 2, 10, QLatin1Char('0'));
    if (rest != 0)
        text += QStringLiteral("%1″").arg(rest, 2, 10, QLatin1Char('0'));
    return text;
}

ScaleBar scaleBarFor(double metresPerPixel, double maxPixels)
{
    ScaleBar bar;
    // A zero, negative or NaN scale gives an empty bar: 0 m, 0 px, no text.
    if (!(metresPerPixel > 0))
        return bar;
    // Worked case: 3 m a pixel and 120 px allow 360 m, so power is 100; 500 is too long and 200
    // fits, giving a 200 m bar 66.7 px long.
    const double most = metresPerPixel * maxPixels;
    const double power = std::pow(10.0, std::floor(std::log10(most)));
    for (const double m : {5.0, 2.0, 1.0})
        if (m * power <= most) {
            bar.metres = m * power;
            break;
        }
    if (bar.metres == 0)
        bar.metres = power;
    bar.pixels = bar.metres / metresPerPixel;
    bar.text = bar.metres >= 1000 ? QString::number(bar.metres / 1000) + QStringLiteral(" km")
                                  : QString::number(bar.metres) + QStringLiteral(" m");
    return bar;
}
} // namespace tozelka
