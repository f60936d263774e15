#pragma once

// The elevation profile drawn as a plot: distance in km across, elevation in m up, axes with ticks
// and labels, the summary above, the ground under the line coloured by the grade's class (with its
// legend), the line broken where the track leaves the sheet. The window shows it and marks the
// point under the pointer; the batch tool writes it as PNG.

#include "track/profile.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>

#include <cstddef>
#include <optional>

class QPainter;

namespace tozelka {

// The size of the plot the batch tool writes.
inline constexpr QSize kProfilePlotSize{800, 450};

// The colour of the ground of each grade class (gradeClass, profile.h), from gentle to steep.
QColor gradeClassColor(int gradeClass);

class ProfilePlot {
public:
    ProfilePlot(const Profile& profile, QSize size);

    // The plot; then, over it, one point marked with `markText` beside it (the window draws the
    // plot once and the mark at each move of the pointer).
    void paint(QPainter& painter) const;
    void paintMark(QPainter& painter, std::size_t marked, const QString& markText) const;
    // The plot as an image of its size, at a pixel ratio (2 on a screen at a scale of 2).
    QImage image(qreal pixelRatio = 1) const;
    QSize size() const { return m_size; }

    // The point nearest across to `position` when it lies over the plot area.
    std::optional<std::size_t> pointNear(QPointF position) const;
    // Where a point with an elevation is drawn.
    QPointF place(const ProfilePoint& point) const;
    QRectF area() const { return m_area; }

private:
    double xOf(double metres) const;
    double yOf(double metres) const;
    void paintGround(QPainter& painter) const;
    void paintGradeLegend(QPainter& painter) const;

    const Profile& m_profile;
    QSize m_size;
    QRectF m_area;
    double m_lengthKm = 1;
    double m_kmStep = 1;
    double m_low = 0;
    double m_high = 100;
    double m_metreStep = 50;
};

} // namespace tozelka
