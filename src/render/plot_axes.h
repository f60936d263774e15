#pragma once

// What the plots of ground along a line (a track's profile, a line of sight) share: the steps of
// their axes, the numbers on them and their type.

#include <QFont>
#include <QString>

#include <algorithm>
#include <cmath>

namespace tozelka {

// A step of 1, 2 or 5 times a power of ten that cuts `range` into at most `count` pieces.
inline double niceStep(double range, int count)
{
    const double raw = std::max(range, 1e-9) / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= raw)
            return factor * power;
    return 10 * power;
}

// A value on an axis of `step`: as many decimals as the step has, no more.
inline QString axisNumberText(double value, double step)
{
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    return QString::number(value, 'f', decimals);
}

inline QFont plotFont()
{
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(12);
    return font;
}

} // namespace tozelka
