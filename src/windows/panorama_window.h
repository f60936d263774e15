#pragma once

// 展望図: the view from a point of the terrain window's map, as the batch tool draws it (the ground
// by distance, the seen peaks named over the skyline, the hidden ones listed under the scale), in a
// window of its own that scrolls across it, and every peak in a list under it. The pointer over the
// picture names the azimuth and the ground seen there, and the terrain window marks both on its map;
// the pointer over the map marks its azimuth back here.

#include "render/panorama_picture.h"
#include "terrain/analysis/sight/sight_geometry.h"

#include <QColor>
#include <QMainWindow>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QSplitter;
class QTreeWidget;

namespace tozelka {

// The mark of a direction looked along: on the panorama and on the map alike.
inline const QColor kSightMarkColor(0xd0, 0x10, 0x60);

// A panorama made off the window's thread: the frame, its picture laid out and drawn, and what
// the pointer's ground is found with. Never changed once made.
struct PanoramaShown {
    Eye eye;
    Datum datum = Datum::Jgd2011;
    double radius = 0;
    PanoramaFrame frame;
    std::optional<PanoramaPicture> picture; // over `frame`
    QImage image;
    std::shared_ptr<const SightGeodesy> geodesy;

    // Where the picture (its pixels) shows the frame's first column and top row.
    QPointF frameOrigin() const;
    // The ground seen at a point of the picture, and its distance (none in the sky or off the frame).
    struct Seen {
        double azimuth = 0;
        std::optional<double> distance;
        std::optional<GroundPoint> ground; // seconds of the terrain's datum
        float elevation = 0;
    };
    std::optional<Seen> seenAt(QPointF picturePoint) const;
};

// The picture, at its own size, with the azimuth the map points at drawn over it.
class PanoramaView : public QWidget {
    Q_OBJECT
public:
    explicit PanoramaView(QWidget* parent = nullptr);
    void setPanorama(std::shared_ptr<const PanoramaShown> shown);
    // The azimuth marked (from the map) and, when the ground there shows in its column, how far.
    void markAzimuth(std::optional<double> azimuth, std::optional<double> distance = std::nullopt);
    std::optional<double> markedAzimuth() const { return m_azimuth; }
    QSize sizeHint() const override;

signals:
    void pointed(std::optional<tozelka::PanoramaShown::Seen> seen);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::shared_ptr<const PanoramaShown> m_shown;
    std::optional<double> m_azimuth;
    std::optional<double> m_distance;
    std::optional<QPointF> m_pointer;
};

class PanoramaWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PanoramaWindow(QWidget* parent = nullptr);

    void setPanorama(std::shared_ptr<const PanoramaShown> shown);
    const std::shared_ptr<const PanoramaShown>& panorama() const { return m_shown; }
    PanoramaView* view() const { return m_view; }
    QTreeWidget* peakList() const { return m_list; }
    QString statusText() const;

signals:
    // The ground under the pointer on the picture, none when it shows sky or left the picture.
    void pointed(std::optional<tozelka::PanoramaShown::Seen> seen);

private:
    void showPointed(const std::optional<PanoramaShown::Seen>& seen);

    std::shared_ptr<const PanoramaShown> m_shown;
    PanoramaView* m_view = nullptr;
    QSplitter* m_splitter = nullptr;
    QScrollArea* m_scroll = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
};

// An azimuth as the window says it: "方位 123.4°（南東）".
QString azimuthText(double azimuth);

} // namespace tozelka
