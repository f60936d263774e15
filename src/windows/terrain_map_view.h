#pragma once

// The map of the terrain window: the tiles of the level the zoom asks for (map_tiles.h), drawn from
// the cache as they arrive, a coarser tile scaled in the place of one still being made; over them
// the contour lines (smooth vectors, labelled), the latitude and longitude lines with their labels,
// the track, the scale bar, the legend of the tint and the ruler. The ground is true to shape: the
// levels' cells are square on the ground at the latitude in view, and are made again when the view
// moves far enough north or south for the shape to stray (kShapeTolerance).
// Dragging and the arrow keys pan, the wheel zooms about the pointer by fractions of a level, + and
// − zoom about the centre.

#include "render/map_marks.h"
#include "render/map_tiles.h"
#include "render/map_viewport.h"
#include "render/tint.h"
#include "render/waypoint_marks.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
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

// A track as the map draws it: its points in seconds of the terrain's datum, and which of them lie
// on the terrain (the others are drawn grey and dashed).
struct MapTrack {
    std::vector<GroundPoint> points;
    std::vector<bool> onTerrain;
};

// A track thinned for a zoom: the points kept (indices into the track), so that leaving out the
// others moves the line by no more than half a device pixel at the closest the zoom reaches, and
// the points where it passes on or off the terrain always kept; in runs of a few hundred, each with
// the ground it spans, so that a frame draws only the runs it shows.
struct ThinnedTrack {
    struct Run {
        std::size_t first = 0; // into kept, the last being the next run's first
        std::size_t last = 0;
        double westSec = 0, southSec = 0, eastSec = 0, northSec = 0;
    };
    std::vector<std::uint32_t> kept;
    std::vector<double> along; // each kept point's distance from the track's start, in cells
    std::vector<Run> runs;
};
// Thins `track` measured in cells of `cell` (square on the ground): no point left out lies farther
// than twice `tolerance` cells from the line kept.
ThinnedTrack thinTrack(const MapTrack& track, CellSize cell, double tolerance);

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
    // The track's waypoints, drawn with the track's layer.
    void setWaypoints(std::vector<MapWaypoint> waypoints);
    const std::vector<MapWaypoint>& waypoints() const { return m_waypoints; }
    // The elevation tint of the relief and its legend: the choice, and the tint it gives the ground
    // in view now (its range, for 自動, the rounded range of the ground's elevations).
    const TintChoice& tint() const { return m_tint; }
    void setTint(const TintChoice& tint);
    const Tint& drawnTint() const { return m_drawnTint; }
    // The lowest and highest elevation of the ground in view (of the tiles made so far), if any.
    std::optional<ElevationRange> groundInView() const;
    // The interval of the contour lines drawn now (0 with the lines off).
    double contourInterval() const;
    // Where the legend is drawn (logical pixels), an empty rectangle when it is not.
    QRectF legendPlace() const;
    // The ruler: each click adds a point until stopRuler (Escape stops it too; Backspace takes the
    // last point back).
    void startRuler();
    void stopRuler();
    bool measuring() const { return m_measuring; }
    const RulerReading& ruler() const { return m_ruler; }
    void addRulerPoint(GroundPoint point);
    // The track thinned for a detail, made on first asking and kept: detail d serves the zooms of
    // 2^-(d+1) to 2^-d device pixels to a finest cell (a level of the map, and level 0's three
    // steps closer, kFinestTrackDetail up), and trackDetail() is the zoom's now.
    static constexpr int kFinestTrackDetail = -2;
    int trackDetail() const;
    const ThinnedTrack& thinnedTrack(int detail) const;
    const MapTrack& track() const { return m_track; }
    QColor trackColor() const { return m_trackColor; }
    // The track point marked (from the profile), or none.
    void markTrackPoint(std::optional<std::size_t> index);
    std::optional<std::size_t> markedTrackPoint() const { return m_marked; }
    // The track point within reach of a widget position (kTrackReach pixels), if any.
    std::optional<std::size_t> trackPointNear(QPointF position) const;

    // The pages about to be printed, each its frame's ground (seconds of the terrain's datum),
    // drawn over the map with their numbers until set to none.
    struct PageFrame {
        double westSec = 0, southSec = 0, eastSec = 0, northSec = 0;
    };
    void setPageFrames(std::vector<PageFrame> frames);
    const std::vector<PageFrame>& pageFrames() const { return m_pageFrames; }

    // The level drawn now.
    int level() const;
    // Asks for the tiles the view shows (a paint does so itself).
    void requestTiles();
    // The map as the widget shows it, at the screen's pixel ratio, from the tiles made so far.
    QImage image() const;
    // Draws the view into a painter whose device is the widget's size (logical pixels).
    void render(QPainter& painter) const;
    // What another part of the window lays over the ground (what the eye sees, its marks): painted
    // over what is fixed to the ground and under the labels, the scale bar and the legend, in
    // logical pixels of the viewport given, at every frame and in every picture of the view.
    using Decoration = std::function<void(QPainter&, const MapViewport&)>;
    void setDecoration(Decoration decoration);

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
    void contextMenuEvent(QContextMenuEvent* event) override;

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
        bool quick = false;      // some of it drawn quickly while the wheel turned
        QPoint shifted;          // device pixels its pixels have moved since
        std::vector<MapTileKey> arrived; // made since the last frame
    };
    void updateGround();
    void invalidateGround();
    // A tile drawn, and where: its own place, or that of the tile of the view it stands in for.
    struct DrawnTile {
        const MapTiles* owner = nullptr;
        MapTileKey key;
        const MapTileImages* images = nullptr;
        QRectF place;                // logical pixels, unsnapped
        QSizeF cell;                 // a cell's size, logical pixels
        std::optional<QRectF> clip;  // for a tile standing in for another
    };
    // What is fixed to the ground, where it meets `within` (logical pixels).
    void paintGround(QPainter& painter, const QRectF& within) const;
    std::vector<DrawnTile> paintTiles(QPainter& painter, const QRectF& within) const;
    void paintContours(QPainter& painter, const QRectF& within, std::vector<DrawnTile> tiles) const;
    QImage contourImage(const MapTileContours& contours, QSizeF cell, int margin) const;
    // A tile's contour lines and labels drawn at a zoom, kept for the frames after.
    struct ContourImage {
        std::shared_ptr<const MapTileContours> contours;
        QSizeF cell;
        double ratio = 0;
        QImage image;
        std::uint64_t frame = 0;
    };
    mutable std::map<std::pair<const MapTiles*, MapTileKey>, ContourImage> m_contourImages;
    mutable std::uint64_t m_contourFrame = 0;
    void paintOverlays(QPainter& painter) const;
    void paintLegend(QPainter& painter) const;
    void paintRuler(QPainter& painter) const;
    void paintPageFrames(QPainter& painter) const;
    double graticuleStep() const;
    void paintGraticuleLines(QPainter& painter) const;
    void paintGraticuleLabels(QPainter& painter) const;
    void paintTrackLine(QPainter& painter, const QRectF& within) const;
    void paintMarkedPoint(QPainter& painter) const;
    void paintScaleBar(QPainter& painter) const;
    QRectF scaleBarPlace(const QFontMetrics& metrics) const;
    void updateSize();
    // After the view moved: new levels when the latitude in view needs them, the tint's range
    // followed soon after.
    void viewMoved();
    void followLatitude();
    void connectTiles();
    void updateTintRange();
    void applyTint(const Tint& tint);
    void emitPointer();
    void updateRuler();
    double metresPerPixel() const; // north to south, at the centre, a logical pixel

    std::unique_ptr<MapTiles> m_tiles;
    // The tiles of the levels before the latitude moved, drawn where the new are still being made.
    std::unique_ptr<MapTiles> m_previousTiles;
    MapViewport m_viewport;
    ReliefLayer m_layer = ReliefLayer::ShadedTints;
    MapOverlays m_overlays;
    MapTrack m_track;
    QColor m_trackColor = Qt::black;
    std::vector<MapWaypoint> m_waypoints;
    std::optional<std::size_t> m_marked;
    std::optional<QPointF> m_dragFrom;
    // The area last fitted, fitted again when the widget's size changes (the profile pane opening
    // under the map), until the user moves the map.
    std::optional<DegreeBox> m_fitted;
    Ground m_ground;
    TintChoice m_tint;
    Tint m_drawnTint = Tint::modern({0, 3000});
    QTimer m_tintTimer;
    QTimer m_wheelSettle;
    bool m_wheeling = false;
    mutable bool m_drawQuick = false;
    bool m_measuring = false;
    RulerReading m_ruler;
    std::vector<PageFrame> m_pageFrames;
    std::optional<QPointF> m_pointer;  // where the pointer is over the map
    std::optional<QPointF> m_pressedAt; // a left button down, until it is a drag
    // The track thinned for each level as it is first drawn there, and its points in runs.
    mutable std::vector<std::unique_ptr<ThinnedTrack>> m_thinned;
    std::vector<ThinnedTrack::Run> m_trackRuns;
    Decoration m_decoration;
};

// How near the pointer a track point must be to be marked, in logical pixels.
inline constexpr double kTrackReach = 8;

// A length as the ruler says it: "850 m", "1.25 km", "12.3 km"; an area: "3400 m²", "6.00 ha",
// "1.25 km²".
QString rulerLengthText(double metres);
QString rulerAreaText(double squareMetres);

} // namespace tozelka
