#pragma once

// The line of sight between two points (見通し) drawn as a plot: the ground along the straight line
// between them (distance in km across, elevation in m up), the line of sight from the eye to the
// target's top as the curvature bends it over the ground, green where it clears the ground, red past
// the first point that blocks it (marked), the gaps of the data left open; the verdict and the
// distance above. The batch tool writes it as PNG; the terrain window's profile pane draws the same.

#include "terrain/analysis/sight/sight_terrain.h"

#include <QImage>
#include <QRectF>
#include <QSize>

class QPainter;

namespace tozelka {

inline constexpr QSize kSightPlotSize{800, 450};

// The verdict as a walker reads it: 見える, 見えない, 不明 (only missing ground may hide it).
QString visibilityText(Visibility visibility);

class SightPlot {
public:
    SightPlot(const SightLine& line, QSize size);

    void paint(QPainter& painter) const;
    QImage image(qreal pixelRatio = 1) const;
    QRectF area() const { return m_area; }
    // Where a point of the line (its distance, a height) is drawn.
    QPointF place(double distance, double height) const;

private:
    const SightLine& m_line;
    QSize m_size;
    QRectF m_area;
    double m_low = 0;
    double m_high = 100;
    double m_metreStep = 50;
    double m_kmStep = 1;
};

} // namespace tozelka
