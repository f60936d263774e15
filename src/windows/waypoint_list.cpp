/*
 * Turns waypoints and the ground elevations found for them into rows of text (name, position and
 * elevation), and shows those rows in a read-only, three-column table dialog. `waypointRows` pairs
 * waypoint i with `ground[i]`. It leaves the wording of the position to the caller's function,
 * which receives the point in seconds of arc. The dialog only displays rows it is given and has
 * nothing to return beyond being closed.
 */
#include "windows/waypoint_list.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace tozelka {

std::vector<WaypointRow> waypointRows(const std::vector<Waypoint>& waypoints,
                                      const std::vector<std::optional<double>>& ground,
                                      const std::function<QString(GroundPoint)>& position)
{
    std::vector<WaypointRow> rows;
    rows.reserve(waypoints.size());
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
        const Waypoint& w = waypoints[i];
        // A `ground` list shorter than `waypoints` is allowed: each waypoint past its end, like
        // one with no value, shows `kNoData`.
        const std::optional<double> metres = i < ground.size() ? ground[i] : std::nullopt;
        // A value that rounds to nothing is 0.0m, never -0.0m.
        const QString elevation = metres ? QString::number(std::abs(*metres) < 0.05 ? 0.0 : *metres, 'f', 1)
                                               + QStringLiteral("m")
                                         : WaypointListTexts::kNoData;
        // `GroundPoint` takes longitude first, then latitude, in seconds. For example, a latitude
        // of 35.5° becomes 127800″. A value of 523.44 m above is written as "523.4m", and -0.03 m
        // is written as "0.0m".
        rows.push_back({w.name, position(GroundPoint{w.longitude * kSecondsPerDegree, w.latitude * kSecondsPerDegree}),
                        elevation});
    }
    return rows;
}

WaypointListDialog::WaypointListDialog(const std::vector<WaypointRow>& rows, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("waypointList"));
    setWindowTitle(WaypointListTexts::kTitle);
    // The row count is fixed up front so that every `setItem` below lands on an existing row.
    m_table = new QTableWidget(int(rows.size()), 3, this);
    m_table->setObjectName(QStringLiteral("waypoints"));
    m_table->setHorizontalHeaderLabels({WaypointListTexts::kName, WaypointListTexts::kPosition, WaypointListTexts::kElevation});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    for (int r = 0; r < int(rows.size()); ++r) {
        const WaypointRow& row = rows[std::size_t(r)];
        m_table->setItem(r, 0, new QTableWidgetItem(row.name));
        m_table->setItem(r, 1, new QTableWidgetItem(row.position));
        auto* elevation = new QTableWidgetItem(row.elevation);
        // Every elevation carries one decimal place, so right alignment lines up the digits and
        // the "m" down the column.
        elevation->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(r, 2, elevation);
    }
    // Columns are first fitted to their text; the last one (elevation) is then stretched to take
    // up whatever width remains.
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so closing always ends the dialog as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
    resize(560, 320);
}

} // namespace tozelka
