#pragma once

// The map of the terrain window: the tiles of the level the zoom asks for (map_tiles.h), drawn from
// the cache as they arrive, a coarser tile scaled in the place of one still being made; over them
// the contours, the latitude and longitude lines with their labels, the track and the scale bar.
// Dragging and the arrow keys pan, the wheel zooms about the pointer by fractions of a level, + and
// − zoom about the centre.

#include "render/map_tiles.h"
#include "render/map_viewport.h"
#include "render/tint.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace tozelka {

// The layers drawn over the relief, each switched on and off by a View item.
struct MapOverlays {
    bool contours = true;
    bool graticule = true;
    bool track = true;
    bool scaleBar = true;
    bool legend = true;
};

// What the ruler (距離を測る) has measured: the points clicked, each leg's and the total geodesic
// length on the terrain datum's ellipsoid, and, once three points or more are clicked, the area of
// the closed figure they make.
struct RulerReading {
    std::vector<GroundPoint> points;
    std::vector<double> legMetres;
    double totalMetres = 0;
    std::optional<double> areaSquareMetres;
};

// The track's colour until the user chooses one: seen on every tint, with a light halo.
inline const QColor kDefaultTerrainTrackColor{0xd0, 0x10, 0x60};

// A track as the map draws it: its points in seconds of the terrain's datum, and which of them lie
// on the terrain (the others are drawn grey and dashed).
struct MapTrack {
    std::vector<GroundPoint> points;
    std::vector<bool> onTerrain;
};

class TerrainMapView : public QWidget {
    Q_OBJECT
public:
    explicit TerrainMapView(QWidget* parent = nullptr);
    ~TerrainMapView() override;

    // A new terrain: the view takes the whole of it.
    void setTerrain(std::shared_ptr<const Terrain> terrain, MapLevels levels);
    bool hasTerrain() const { return m_tiles != nullptr; }
    MapTiles* tiles() const { return m_tiles.get(); }

    const MapViewport& viewport() const { return m_viewport; }
    void setViewport(const MapViewport& viewport);
    // The whole terrain, or an area (degrees of the terrain's datum), filling the view.
    void fitWhole();
    void fitArea(const DegreeBox& area);
    void zoomBy(double factor); // about the centre
    void panBy(QPointF delta);  // logical pixels

    ReliefLayer layer() const { return m_layer; }
    void setLayer(ReliefLayer layer);
    const MapOverlays& overlays() const { return m_overlays; }
    void setOverlays(const MapOverlays& overlays);
    void setTrack(MapTrack track, QColor color);
    // The elevation tint of the relief and its legend.
    const TintChoice& tint() const { return m_tint; }
    void setTint(const TintChoice& tint);
    // The ruler: each click adds a point until stopRuler (Escape stops it too).
    void startRuler();
    void stopRuler();
    bool measuring() const { return m_measuring; }
    const RulerReading& ruler() const { return m_ruler; }
    const MapTrack& track() const { return m_track; }
    // The track point marked (from the profile), or none.
    void markTrackPoint(std::optional<std::size_t> index);
    std::optional<std::size_t> markedTrackPoint() const { return m_marked; }
    // The track point within reach of a widget position (kTrackReach pixels), if any.
    std::optional<std::size_t> trackPointNear(QPointF position) const;

    // The level drawn now.
    int level() const;
    // Asks for the tiles the view shows (a paint does so itself).
    void requestTiles();
    // The map as the widget shows it, at the screen's pixel ratio, from the tiles made so far.
    QImage image() const;
    // Draws the view into a painter whose device is the widget's size (logical pixels).
    void render(QPainter& painter) const;

signals:
    // The ground under the pointer (seconds of the terrain's datum), or none when it left the map.
    void pointerMoved(std::optional<tozelka::GroundPoint> ground);
    // The track point near the pointer, or none.
    void trackPointHovered(std::optional<std::size_t> index);
    // The ruler's points or what it measures changed, or the ruler ended.
    void rulerChanged(const tozelka::RulerReading& reading);
    void rulerEnded();
    // A right click on the map: the ground there and where on the screen the menu goes.
    void contextMenuRequested(tozelka::GroundPoint ground, QPoint globalPosition);
    // Tiles of the terrain that could not be read, met while making the map (MapTiles::tilesUnread).
    void tilesUnread(const std::vector<tozelka::InputProblem>& problems);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // What is fixed to the ground (the relief, the latitude and longitude lines, the track) as last
    // drawn, kept from frame to frame: a pan moves its pixels and draws only the strips it brings
    // into view, a tile made since is drawn into its own place, and anything else (a zoom, a layer,
    // a size, the track) draws it anew. A frame then draws over it only what stays on the screen
    // (the lines' labels, the scale bar, the point marked). A pan otherwise redrew every tile,
    // scaled, and the whole track, each frame.
    struct Ground {
        QImage image;            // device pixels, opaque
        bool valid = false;
        int level = 0;
        double scale = 0;
        double ratio = 0;
        GroundPoint drawnCentre; // the centre the image was last drawn whole for
        QPoint shifted;          // device pixels its pixels have moved since
        std::vector<MapTileKey> arrived; // made since the last frame
    };
    void updateGround();
    void invalidateGround();
    // What is fixed to the ground, where it meets `within` (logical pixels).
    void paintGround(QPainter& painter, const QRectF& within) const;
    void paintTiles(QPainter& painter, const QRectF& within) const;
    void paintOverlays(QPainter& painter) const;
    double graticuleStep() const;
    void paintGraticuleLines(QPainter& painter) const;
    void paintGraticuleLabels(QPainter& painter) const;
    void paintTrackLine(QPainter& painter, const QRectF& within) const;
    void paintMarkedPoint(QPainter& painter) const;
    void paintScaleBar(QPainter& painter) const;
    void updateSize();

    std::unique_ptr<MapTiles> m_tiles;
    MapViewport m_viewport;
    ReliefLayer m_layer = ReliefLayer::ShadedTints;
    MapOverlays m_overlays;
    MapTrack m_track;
    QColor m_trackColor = Qt::black;
    std::optional<std::size_t> m_marked;
    std::optional<QPointF> m_dragFrom;
    // The area last fitted, fitted again when the widget's size changes (the profile pane opening
    // under the map), until the user moves the map.
    std::optional<DegreeBox> m_fitted;
    Ground m_ground;
    TintChoice m_tint;
    bool m_measuring = false;
    RulerReading m_ruler;
};

// How near the pointer a track point must be to be marked, in logical pixels.
inline constexpr double kTrackReach = 8;

// The spacing of the latitude and longitude lines for a view: seconds of arc between lines, the
// smallest of the usual steps (1″ ... 1°) that leaves `minPixels` between lines at
// `pixelsPerSecond`.
double graticuleStepSec(double pixelsPerSecond, double minPixels = 90);
// A line's label: "35°12′30″", the seconds left out when they are whole minutes, and the minutes
// when whole degrees.
QString graticuleLabel(double seconds);
// The scale bar for a view: a round length (1, 2 or 5 times a power of ten metres) no longer than
// `maxPixels` at `metresPerPixel`, and its text ("500 m", "2 km").
struct ScaleBar {
    double metres = 0;
    double pixels = 0;
    QString text;
};
ScaleBar scaleBarFor(double metresPerPixel, double maxPixels = 120);

} // namespace tozelka
