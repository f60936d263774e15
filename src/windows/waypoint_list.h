#pragma once

// ウェイポイント一覧: the waypoints of the track shown, each with its name, its position as the
// window writes positions, and the terrain's elevation there (the one on the map, not the one the
// GPS unit recorded).

#include "geo/placement.h"
#include "track/track_log.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QTableWidget;

namespace tozelka {

namespace WaypointListTexts {
inline const QString kTitle = QStringLiteral("ウェイポイント一覧");
inline const QString kName = QStringLiteral("名前");
inline const QString kPosition = QStringLiteral("位置");
inline const QString kElevation = QStringLiteral("標高");
inline const QString kNoData = QStringLiteral("データなし");
} // namespace WaypointListTexts

struct WaypointRow {
    QString name;
    QString position;
    QString elevation; // "523.4m", or データなし off the terrain
    friend bool operator==(const WaypointRow&, const WaypointRow&) = default;
};

// The rows of the list: `ground` the terrain's elevation at each waypoint (metres, none off it),
// `position` the window's text of a place (seconds of the terrain's datum).
std::vector<WaypointRow> waypointRows(const std::vector<Waypoint>& waypoints,
                                      const std::vector<std::optional<double>>& ground,
                                      const std::function<QString(GroundPoint)>& position);

class WaypointListDialog : public QDialog {
    Q_OBJECT
public:
    explicit WaypointListDialog(const std::vector<WaypointRow>& rows, QWidget* parent = nullptr);
    QTableWidget* table() const { return m_table; }

private:
    QTableWidget* m_table = nullptr;
};

} // namespace tozelka
