#pragma once

// The panorama (展望図) as a picture: the frame's ground coloured by distance, nearer ridges dark and
// farther ones lighter as the air makes them (aerial perspective), each ridge's top edge drawn as a
// line where the ground behind it lies much farther, optionally in the elevation tints with the
// shade (陰影段彩); lines of elevation angle with their degrees at the left, an azimuth scale under
// it (北 東 南 西 and degrees), the seen peaks named above the skyline with leader lines to them,
// none over another, and the hidden ones in view listed under the scale. One renderer for the batch tool's
// PNG and the window's view.

#include "terrain/analysis/sight/panorama.h"

#include <QImage>
#include <QPointF>
#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace tozelka {

struct PanoramaStyle {
    bool tint = false; // 陰影段彩: the elevation tints shaded, instead of one colour of the ground
    QString caption;   // the line above the picture (where the eye stands); none when empty
};

// Labels in rows above the skyline, each wanting to stand over its own x (its leader line's): the
// first in the list first, each on the lowest row where neither it nor its leader line crosses a
// label or a leader already placed, or left out when no row of `rows` has room.
struct LabelWant {
    double x = 0;   // where its leader line stands
    double width = 0;
};
struct LabelPlace {
    int row = -1;   // 0 the lowest; -1 left out
    double left = 0; // the label's left edge
};
std::vector<LabelPlace> placeLabels(std::span<const LabelWant> wants, double pictureWidth, int rows, double gap = 6);

class PanoramaPicture {
public:
    PanoramaPicture(const PanoramaFrame& frame, std::vector<PeakView> peaks, const PanoramaStyle& style = {});

    QImage image() const;
    QSize size() const { return m_size; }
    // Where the picture shows an azimuth and an elevation angle, and the azimuth under a point of it
    // (none outside the frame).
    QPointF place(double azimuth, double angle) const;
    std::optional<double> azimuthAt(double x) const;
    // The peaks as placed: each seen one in the view has its label row (or none when left out).
    const std::vector<PeakView>& peaks() const { return m_peaks; }

private:
    void paintFrame(QImage& image) const;

    const PanoramaFrame& m_frame;
    std::vector<PeakView> m_peaks;
    PanoramaStyle m_style;
    QSize m_size;
    int m_left = 0;       // the frame's left edge in the picture
    int m_frameTop = 0;   // its top edge
    int m_labelTop = 0;   // the label rows' top edge
    int m_labelRows = 0;
    int m_scaleTop = 0;   // the azimuth scale's top edge
    int m_listTop = 0;    // the hidden peaks' list
    std::vector<QString> m_labels;          // by peak: its text
    std::vector<LabelPlace> m_labelPlaces;  // by peak
    std::vector<QString> m_hiddenLines;
};

// The ground's colour at a distance: its own (or its tint, shaded) towards the haze of the air.
QRgb panoramaGroundColor(float distance, float elevation, std::uint8_t shade, bool tint);

} // namespace tozelka
