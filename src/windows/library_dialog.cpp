/*
 * Runs the library dialog over a TerrainLibrary: the buttons call addFolder, removeSelectedFolder
 * or the library's refresh, and the library's three signals redraw the status through showStatus.
 * After each change the folder list is rebuilt from library.folders() instead of being edited in
 * place, so it mirrors the library's own handling of nested folders. The coverage map is an image
 * of a whole-degree frame, drawn again only when the library hands out a different index.
 */
#include "windows/library_dialog.h"

#include "geo/placement.h"
#include "terrain/catalogue/library.h"

#include <cmath>

#include <QDialogButtonBox>
#include <QPixmap>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>


namespace tozelka {

namespace T = LibraryDialogTexts;

namespace {

// The default chooser; an empty path from the Qt dialog means the user cancelled, and becomes no
// value.
std::optional<QString> chooseWithQt(QWidget* parent, const QString& title)
{
    const QString folder = QFileDialog::getExistingDirectory(parent, title, QDir::homePath());
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

// The map's frame in degrees, 28 wide and 22 high.
constexpr double kMapWest = 122;
constexpr double kMapEast = 150;
constexpr double kMapSouth = 24;
constexpr double kMapNorth = 46;
const QSize kCoverageSize(224, 176);

} // namespace

// Draws the degree lines first, then one filled box for each tile entry of every file; y grows
// southward, so a tile's north edge maps to the smaller y.
QImage coverageImage(const LibraryIndex& index, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 246));
    // Scale example: at 224 by 176 pixels both perLon (224/28) and perLat (176/22) are 8 pixels a
    // degree, so a tile a quarter of a degree wide spans 2 pixels.
    const double perLon = size.width() / (kMapEast - kMapWest);
    const double perLat = size.height() / (kMapNorth - kMapSouth);
    QPainter painter(&image);
    painter.setPen(QColor(222, 222, 222));
    // Interior lines only, 123 to 149 east and 25 to 45 north; the frame's edges fall on the image
    // border.
    for (int lon = int(kMapWest) + 1; lon < int(kMapEast); ++lon)
        painter.drawLine(QPointF((lon - kMapWest) * perLon, 0), QPointF((lon - kMapWest) * perLon, size.height()));
    for (int lat = int(kMapSouth) + 1; lat < int(kMapNorth); ++lat)
        painter.drawLine(QPointF(0, (kMapNorth - lat) * perLat), QPointF(size.width(), (kMapNorth - lat) * perLat));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 100, 200));
    for (const LibraryFile& file : index.files) {
        for (const TileEntry& entry : file.entries) {
            const TileGrid& g = entry.grid;
            const double x0 = (g.westSec / kSecondsPerDegree - kMapWest) * perLon;
            const double x1 = (g.eastSec / kSecondsPerDegree - kMapWest) * perLon;
            const double y0 = (kMapNorth - g.northSec / kSecondsPerDegree) * perLat;
            const double y1 = (kMapNorth - g.southSec / kSecondsPerDegree) * perLat;
            // Tiles wholly outside the frame are skipped; a tile crossing its edge is drawn and
            // the image clips it.
            if (x1 < 0 || y1 < 0 || x0 > size.width() || y0 > size.height())
                continue;
            // At least a pixel, on the pixel the tile lies in.
            const double left = std::floor(x0);
            const double top = std::floor(y0);
            painter.drawRect(QRectF(left, top, std::max(1.0, x1 - left), std::max(1.0, y1 - top)));
        }
    }
    return image;
}

// An empty chooser falls back to chooseWithQt, so m_chooser can always be called.
LibraryDialog::LibraryDialog(TerrainLibrary& library, QWidget* parent, FolderChooser chooser)
    : QDialog(parent), m_library(library), m_chooser(chooser ? std::move(chooser) : FolderChooser(chooseWithQt))
{
    setWindowTitle(T::kCaption);

    auto* listLabel = new QLabel(T::kFolders, this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("folders"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    listLabel->setBuddy(m_list);

    auto* add = new QPushButton(T::kAdd, this);
    add->setObjectName(QStringLiteral("add"));
    m_remove = new QPushButton(T::kRemove, this);
    m_remove->setObjectName(QStringLiteral("remove"));
    auto* refresh = new QPushButton(T::kRefresh, this);
    refresh->setObjectName(QStringLiteral("refresh"));
    // With autoDefault off, Enter does not press whichever of these buttons has focus; Close stays
    // the default button.
    for (QPushButton* button : {add, m_remove, refresh})
        button->setAutoDefault(false);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(m_remove);
    buttons->addWidget(refresh);
    buttons->addStretch();

    auto* listRow = new QHBoxLayout;
    listRow->addWidget(m_list, 1);
    listRow->addLayout(buttons);

    m_tiles = new QLabel(this);
    m_tiles->setObjectName(QStringLiteral("tiles"));
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("state"));
    m_coverage = new QLabel(this);
    m_coverage->setObjectName(QStringLiteral("coverage"));
    m_coverage->setFixedSize(kCoverageSize);

    auto* close = new QDialogButtonBox(this);
    QPushButton* closeButton = close->addButton(T::kClose, QDialogButtonBox::RejectRole);
    closeButton->setObjectName(QStringLiteral("close"));
    closeButton->setDefault(true);
    // Close has the reject role, so the button and Escape both end the dialog through reject.
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listLabel);
    layout->addLayout(listRow, 1);
    layout->addWidget(m_tiles);
    layout->addWidget(m_state);
    layout->addWidget(m_coverage, 0, Qt::AlignHCenter);
    layout->addWidget(close);
    resize(560, 520);

    connect(add, &QPushButton::clicked, this, &LibraryDialog::addFolder);
    connect(m_remove, &QPushButton::clicked, this, &LibraryDialog::removeSelectedFolder);
    // Refresh goes straight to the library; its signals below bring the new state back to the
    // dialog.
    connect(refresh, &QPushButton::clicked, &m_library, &TerrainLibrary::refresh);
    // Remove is enabled only while a row is current; the row is -1 when nothing is current.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { m_remove->setEnabled(row >= 0); });
    // All three signals run the same showStatus, which reads everything from the library again.
    connect(&m_library, &TerrainLibrary::indexChanged, this, &LibraryDialog::showStatus);
    connect(&m_library, &TerrainLibrary::indexingChanged, this, &LibraryDialog::showStatus);
    connect(&m_library, &TerrainLibrary::progressChanged, this, &LibraryDialog::showStatus);

    // The signals report only later changes, so the first state is shown here by hand.
    showFolders();
    showStatus();
    m_list->setFocus();
}

void LibraryDialog::addFolder()
{
    const auto folder = m_chooser(this, T::kChooseTitle);
    if (!folder)
        return;
    m_library.addFolder(*folder);
    showFolders();
    // The folder that now covers the chosen one, selected.
    const QString chosen = QDir::cleanPath(QFileInfo(*folder).absoluteFilePath());
    // The library may have merged the chosen folder into one above it, so each listed folder is
    // tested: choosing /a/b/c with /a/b listed selects /a/b. Adding the separator to startsWith
    // keeps /a/bc from matching /a/b.
    for (int row = 0; row < m_list->count(); ++row) {
        const QString listed = m_list->item(row)->text();
        if (chosen == listed || chosen.startsWith(listed + u'/'))
            m_list->setCurrentRow(row);
    }
}

void LibraryDialog::removeSelectedFolder()
{
    const int row = m_list->currentRow();
    if (row < 0)
        return;
    // The row's text is the folder path handed to the library. After the rebuild the same row or
    // the last is selected: removing row 3 of 4 selects row 2, and with the list empty count - 1
    // is -1, so no row is selected.
    m_library.removeFolder(m_list->item(row)->text());
    showFolders();
    m_list->setCurrentRow(std::min(row, m_list->count() - 1));
}

QString LibraryDialog::statusText() const { return m_tiles->text() + u'\n' + m_state->text(); }

void LibraryDialog::showFolders()
{
    m_list->clear();
    m_list->addItems(m_library.folders());
    // clear leaves no current row, so Remove stays disabled until a row is chosen.
    m_remove->setEnabled(m_list->currentRow() >= 0);
}

void LibraryDialog::showStatus()
{
    // The index is read once, so the count, the problems and the map all come from the same index.
    const auto index = m_library.index();
    // The count is grouped by the Japanese locale: 1234 shows as 1,234.
    QString tiles = T::kTiles.arg(QLocale(QLocale::Japanese).toString(qulonglong(index->tileCount)));
    // Each a file, an archive member or a folder.
    if (!index->problems.empty())
        tiles += QStringLiteral("　") + T::kProblems.arg(index->problems.size());
    m_tiles->setText(tiles);
    // Drawn again when the index is another, not at every turn of the progress.
    if (m_coverageOf != index.get()) {
        m_coverageOf = index.get();
        m_coverage->setPixmap(QPixmap::fromImage(coverageImage(*index, kCoverageSize)));
    }
    // Progress is a fraction that int() truncates to a percentage: 0.457 shows as 45%.
    m_state->setText(m_library.indexing() ? T::kIndexing.arg(int(m_library.progress() * 100)) : T::kUpToDate);
}

} // namespace tozelka
