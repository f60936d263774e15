#include "app/main_window.h"

#include "app/chooser.h"
#include "terrain/catalogue/library.h"
#include "render/color_scale.h"
#include "render/elevation_map.h"
#include "windows/contour_window.h"
#include "sheet/sheet_info.h"
#include "sheet/sheet_loader.h"
#include "track/track_loader.h"
#include "windows/listing_window.h"
#include "windows/profile_window.h"
#include "windows/terrain_window.h"
#include "windows/track_window.h"
#include "ui/background_work.h"
#include "ui/geometry.h"
#include "ui/menus.h"
#include "ui/picture_view.h"
#include "ui/window_support.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QLabel>
#include <QScreen>

#include <functional>
#include <optional>

namespace tozelka {

namespace {

// One swatch of the legend and its caption: column 1..4, row 0..10. The caption is the elevation
// whose colour the swatch shows, or "Sea".
struct LegendEntry {
    int label;
    const char* caption;
    int picture;
    int column;
    int row;
};

constexpr LegendEntry kLegend[] = {
    {10, "Sea", 2, 1, 0},   {11, "0", 3, 1, 1},     {12, "100", 4, 1, 2},   {13, "200", 5, 1, 3},
    {19, "300", 6, 1, 4},   {20, "400", 7, 1, 5},   {21, "500", 8, 1, 6},   {22, "600", 9, 1, 7},
    {23, "700", 10, 1, 8},  {24, "800", 11, 1, 9},  {25, "900", 12, 1, 10}, {26, "1000", 13, 2, 0},
    {27, "1100", 14, 2, 1}, {28, "1200", 15, 2, 2}, {29, "1300", 16, 2, 3}, {30, "1400", 17, 2, 4},
    {31, "1500", 18, 2, 5}, {32, "1600", 19, 2, 6}, {33, "1700", 20, 2, 7}, {34, "1800", 21, 2, 8},
    {35, "1900", 22, 2, 9}, {36, "2000", 23, 2, 10}, {37, "2100", 24, 3, 0}, {38, "2200", 25, 3, 1},
    {39, "2300", 26, 3, 2}, {40, "2400", 27, 3, 3}, {41, "2500", 28, 3, 4}, {42, "2600", 29, 3, 5},
    {43, "2700", 30, 3, 6}, {44, "2800", 31, 3, 7}, {45, "2900", 32, 3, 8}, {46, "3000", 33, 3, 9},
    {47, "3100", 34, 3, 10}, {48, "3200", 35, 4, 0}, {49, "3300", 36, 4, 1}, {50, "3400", 37, 4, 2},
    {51, "3500", 38, 4, 3}, {52, "3600", 39, 4, 4}, {53, "3670", 40, 4, 5},
};

constexpr int kSwatchLeft[] = {0, 720, 1560, 2400};
constexpr int kLegendLabelLeft[] = {360, 1080, 1920, 2760};
constexpr int kLegendTop = 3480;
constexpr int kLegendRowStep = 240;
constexpr int kSwatchSize = 255;
constexpr int kLegendLabelHeight = 255;

// The colour of a swatch is the map's colour for its caption. The top swatch is the exception: the
// scale's class up to 3670 m is (255, 255, 225), but the legend has always shown it pure white.
Rgb swatchColor(const QString& caption)
{
    if (caption == QLatin1String("Sea"))
        return kSeaColor;
    const float elevation = caption.toFloat();
    if (elevation == kHighestColoredElevation)
        return kWhite;
    return *ElevationColorScale(elevation);
}

QString numberedName(const char* prefix, int number) { return QString::fromLatin1(prefix) + QString::number(number); }

} // namespace

MainWindow::MainWindow(Session& state, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(MainTexts::kCaption);
    buildControls();
    buildMenus();
    setAcceptDrops(true);
    // The library's kept index is read now, off the window's thread, so that a track opened alone
    // finds its terrain at once.
    m_library = new TerrainLibrary(this);
    if (!m_library->folders().isEmpty())
        m_library->refresh();
    // The program shows the window maximised; restored, it still shows the whole layout: the
    // picture's right edge and the legend's last row (the designed 6000 x 5985 twips would cut
    // off half the picture).
    centralWidget()->setMinimumSize(twips(0, 0, 3480 + 6060, 3480 + 240 * 10 + 255).size());
    resize(minimumSizeHint());
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    m_view = new PictureView(m_picture, client);
    m_view->setObjectName(QStringLiteral("Picture1"));
    m_view->setGeometry(twips(3480, 0, 6060, 6060));

    addLabel(client, 1, QStringLiteral("数値地図コード"), 120, 240)->resize(twips(0, 0, 1215, 255).size());
    m_codeLabel = addValueLabel(client, 4, 1320, 0, 2055, 615);
    addLabel(client, 18, QStringLiteral("地形図名称"), 120, 720)->resize(twips(0, 0, 975, 255).size());
    m_nameLabel = addValueLabel(client, 5, 1200, 720, 2175, 495);
    addLabel(client, 14, QStringLiteral("左下緯度"), 0, 1320);
    m_lowerLeftLatLabel = addValueLabel(client, 6, 960, 1320, 2415, 255);
    addLabel(client, 15, QStringLiteral("左下経度"), 0, 1680);
    m_lowerLeftLonLabel = addValueLabel(client, 7, 960, 1680, 2415, 255);
    addLabel(client, 16, QStringLiteral("右上緯度"), 0, 2040);
    m_upperRightLatLabel = addValueLabel(client, 8, 960, 2040, 2415, 255);
    addLabel(client, 17, QStringLiteral("右上経度"), 0, 2400);
    m_upperRightLonLabel = addValueLabel(client, 9, 960, 2400, 2415, 255);
    m_longitudeGraticuleLabel = addLabel(client, 3, QString(), 120, 2760);
    m_latitudeGraticuleLabel = addLabel(client, 2, QString(), 120, 3120);

    QFont codeFont = m_codeLabel->font();
    codeFont.setPointSize(20);
    m_codeLabel->setFont(codeFont);
    QFont nameFont = m_nameLabel->font();
    nameFont.setPointSize(15);
    m_nameLabel->setFont(nameFont);

    buildLegend(client);
}

void MainWindow::buildLegend(QWidget* client)
{
    for (const LegendEntry& entry : kLegend) {
        const int top = kLegendTop + kLegendRowStep * entry.row;
        const QString caption = QString::fromLatin1(entry.caption);
        auto* swatch = new QFrame(client);
        swatch->setObjectName(numberedName("Picture", entry.picture));
        swatch->setGeometry(twips(kSwatchLeft[entry.column - 1], top, kSwatchSize, kSwatchSize));
        swatch->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        swatch->setLineWidth(1);
        setBackground(swatch, toQColor(swatchColor(caption)));

        const bool narrow = entry.column == 4 || entry.label == 10 || entry.label == 11;
        QLabel* text = addLabel(client, entry.label, caption, kLegendLabelLeft[entry.column - 1], top);
        text->resize(twips(0, 0, narrow ? 375 : 495, kLegendLabelHeight).size());
    }
}

QLabel* MainWindow::addLabel(QWidget* client, int number, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, client);
    label->setObjectName(numberedName("Label", number));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->move(twips(left, top, 0, 0).topLeft());
    label->adjustSize();
    return label;
}

QLabel* MainWindow::addValueLabel(QWidget* client, int number, int left, int top, int width, int height)
{
    QLabel* label = addLabel(client, number, QString(), left, top);
    label->setGeometry(twips(left, top, width, height));
    setValueLook(label, QFrame::Box | QFrame::Plain);
    return label;
}

void MainWindow::buildMenus()
{
    buildMenuBar(*this, {
        Menu{"mnufile", QStringLiteral("ファイル(&F)"), {
            {"mnufileread", QStringLiteral("５０ｍ数値地図読み込み"), std::bind_front(&MainWindow::openSheetChooser, this)},
            {"mnutrk", QStringLiteral("TRKファイル読み込み"), std::bind_front(&MainWindow::openTrackChooser, this), {},
             &m_afterInfoItems},
            {"mnuterrain", QStringLiteral("地形データを開く…"), std::bind_front(&MainWindow::chooseTerrain, this)},
            separatorItem("endber"),
            {"mnuend", QStringLiteral("閉じる(&C)"), std::bind_front(&MainWindow::closeProgram, this)},
        }},
        Menu{"mnuhyouji", QStringLiteral("表示(&V)"), {
            {"mnuname", QStringLiteral("コード、名称、経緯度表示"), std::bind_front(&MainWindow::showSheetInfo, this), {},
             &m_sheetItems},
            {"mnubyou", QStringLiteral("標高色分け描写"), std::bind_front(&MainWindow::paintMap, this), {}, &m_sheetItems},
            {"mnuinei", QStringLiteral("陰影段彩描写"), std::bind_front(&MainWindow::paintShadedMap, this), {},
             &m_sheetItems},
            {"mnucont", QStringLiteral("等高線描写"), std::bind_front(&MainWindow::openContourWindow, this), {},
             &m_sheetItems},
            {"mnudot", QStringLiteral("標高Dot描写"), std::bind_front(&MainWindow::drawDots, this), {}, &m_sheetItems},
            {"mnusai", QStringLiteral("再描写"), std::bind_front(&MainWindow::redrawMap, this), {}, &m_sheetItems},
            {"mnumew", QStringLiteral("画面クリア"), std::bind_front(&MainWindow::clearScreen, this)},
            {"mnukeiido", QStringLiteral("経緯度表示"), std::bind_front(&MainWindow::drawGraticule, this)},
            {"mnutrkkidou", QStringLiteral("TRKファイル軌道表示"), std::bind_front(&MainWindow::openTrackWindow, this), {},
             &m_boundsItems},
            {"mnutrktext", QStringLiteral("TRKファイル経緯度、時間表示"),
             std::bind_front(&MainWindow::openListingWindow, this), {}, &m_boundsItems},
            {"mnutrkdanmen", QStringLiteral("TRKファイル標高断面図表示"),
             std::bind_front(&MainWindow::openProfileWindow, this), {}, &m_profileItems},
            {"mnuterrainview", QStringLiteral("地形図表示"), std::bind_front(&MainWindow::showTerrainWindow, this)},
        }, std::bind_front(&MainWindow::updateViewMenu, this)},
        Menu{"mnuediter", QStringLiteral("編集(&E)"), {copyItem("mnucopy", std::bind_front(&MainWindow::copyPicture, this))}},
    });

    for (QAction* item : m_afterInfoItems)
        item->setEnabled(false);
    updateViewMenu();
}

void MainWindow::updateViewMenu()
{
    const bool loaded = m_state.sheet.isLoaded();
    const bool bounds = m_state.sheet.hasBounds();
    for (QAction* item : m_sheetItems)
        item->setEnabled(loaded);
    for (QAction* item : m_boundsItems)
        item->setEnabled(bounds);
    for (QAction* item : m_profileItems)
        item->setEnabled(bounds && m_state.track.TrackPointCount() > 0);
}

void MainWindow::showSheetLabels(const SheetLabels& texts)
{
    m_codeLabel->setText(texts.code);
    m_nameLabel->setText(texts.name);
    m_lowerLeftLatLabel->setText(texts.lowerLeftLat);
    m_lowerLeftLonLabel->setText(texts.lowerLeftLon);
    m_upperRightLatLabel->setText(texts.upperRightLat);
    m_upperRightLonLabel->setText(texts.upperRightLon);
}

void MainWindow::showGraticuleTexts(const QString& latitude, const QString& longitude)
{
    // Unlike the value labels, these two take the size of their text.
    m_latitudeGraticuleLabel->setText(latitude);
    m_latitudeGraticuleLabel->adjustSize();
    m_longitudeGraticuleLabel->setText(longitude);
    m_longitudeGraticuleLabel->adjustSize();
}

void MainWindow::pictureChanged() { m_view->update(); }

// --- File menu ---

void MainWindow::openSheetChooser()
{
    // The chooser stays in existence, hidden, between openings; its lists are read afresh and it is
    // centred on the screen at each. (Deleting it and making it anew right after it hid left no
    // window active.)
    if (!m_sheetChooser)
        m_sheetChooser = newSheetChooser();
    else
        m_sheetChooser->startAtLastFolder();
    m_sheetChooser->centreOnScreen();
    execModal(m_sheetChooser);
}

FileChooser* MainWindow::newSheetChooser()
{
    return new FileChooser(sheetChooserLayout(), m_dialogs, [this](FileChooser& chooser, const QString& path) {
        WidgetStatus status(&chooser);
        // The load closes the chooser itself and shows its own boxes.
        if (auto loaded = loadSheetInteractive(path, m_dialogs, status))
            sheetLoaded(std::move(*loaded));
    }, this);
}

void MainWindow::sheetLoaded(ElevationSheet&& sheet)
{
    // What was shown belongs to the sheet before: its picture, its labels, and the track's place on
    // it, until this sheet's information is shown.
    m_state.sheetLoaded(std::move(sheet));
    clearScreen();
    for (QAction* item : m_afterInfoItems)
        item->setEnabled(false);
}

namespace {

// A named file loads on the main window itself: the hourglass, but neither the loading caption nor
// the closing that a chooser gets.
class MainWindowLoad final : public WindowStatus {
public:
    explicit MainWindowLoad(QWidget* window) : m_window(window) {}
    void setBusy(bool busy) override
    {
        if (busy)
            m_busy.emplace(m_window);
        else
            m_busy.reset();
    }
    void setCaption(const QString&) override {}
    void close() override {}
    bool runWork(const QString& label, const std::function<void(Progress&)>& work) override
    {
        return runInBackground(m_window, label, work);
    }

private:
    QWidget* m_window;
    std::optional<BusyCursor> m_busy;
};

// The one local file a drag brings, when it is a sheet or a track; empty otherwise.
QString droppableFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile())
        return QString();
    const QString path = data->urls().first().toLocalFile();
    const bool known = path.endsWith(QLatin1String(".mem"), Qt::CaseInsensitive) || isTrackFileName(path);
    return known ? path : QString();
}

// The elevation files (.xml, .zip) and folders a drag brings, for the terrain window, with a track
// among them; none when it brings anything else.
QStringList droppedTerrain(const QMimeData* data, QString* track = nullptr)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (!url.isLocalFile())
            return {};
        if (info.isDir() || path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)
            || path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
            paths << path;
        else if (isTrackFileName(path) && track)
            *track = path;
        else if (!isTrackFileName(path) && !path.endsWith(QLatin1String(".mem"), Qt::CaseInsensitive))
            return {};
    }
    return paths;
}

} // namespace

void MainWindow::openFiles(const QString& sheetName, const QString& trackName)
{
    // Full paths, as a chooser forms them: they are what the records keep and the captions show.
    const auto fullPath = [](const QString& name) { return name.isEmpty() ? name : QFileInfo(name).absoluteFilePath(); };
    const QString sheetPath = fullPath(sheetName);
    const QString trackPath = fullPath(trackName);
    if (!sheetPath.isEmpty()) {
        MainWindowLoad load(this);
        if (auto loaded = loadSheetInteractive(sheetPath, m_dialogs, load, LoadRequest::Named)) {
            sheetLoaded(std::move(*loaded));
            showSheetInfo();
            paintMap();
        }
    }
    if (trackPath.isEmpty())
        return;
    // A track alone, with no sheet, goes on the terrain the user's library has of its area, when the
    // user keeps one (the terrain window says so when it has none there).
    if (sheetPath.isEmpty() && !m_state.sheet.isLoaded() && !m_library->folders().isEmpty()) {
        tozelka::showTerrainWindow(m_dialogs, this, m_library)->openTrack(trackPath);
        return;
    }
    // A track is placed on a sheet: without one, the sheet chooser comes first; a sheet loaded but not
    // yet shown is shown.
    if (!m_state.sheet.isLoaded()) {
        openSheetChooser();
        if (!m_state.sheet.isLoaded()) {
            m_dialogs.warn(MainTexts::kSheetFirst, kErrorTitle);
            return;
        }
        showSheetInfo();
        paintMap();
    } else if (!m_state.sheet.hasBounds()) {
        showSheetInfo();
    }
    MainWindowLoad load(this);
    loadTrack(trackPath, load, LoadRequest::Named);
}

void MainWindow::loadTrack(const QString& path, WindowStatus& window, LoadRequest request)
{
    if (auto loaded = loadTrackInteractive(path, m_dialogs, window, m_state.sheet, request))
        m_state.trackLoaded(std::move(*loaded));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Refused drags keep the no-drop cursor.
    if (!droppableFile(event->mimeData()).isEmpty() || !droppedTerrain(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (!droppableFile(event->mimeData()).isEmpty() || !droppedTerrain(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    QString terrainTrack;
    if (const QStringList terrain = droppedTerrain(event->mimeData(), &terrainTrack); !terrain.isEmpty()) {
        event->acceptProposedAction();
        openTerrain(terrain, terrainTrack);
        return;
    }
    const QString path = droppableFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    if (isTrackFileName(path))
        openFiles(QString(), path);
    else
        openFiles(path, QString());
}

void MainWindow::openTrackChooser()
{
    // A new chooser at each opening, so it is centred; it starts where it last chose a track.
    QPointer<FileChooser> chooser = new FileChooser(trackChooserLayout(), m_dialogs, [this](FileChooser& c, const QString& path) {
        WidgetStatus status(&c);
        loadTrack(path, status, LoadRequest::Chosen);
    }, this);
    execModal(chooser);
    delete chooser;
}

void MainWindow::closeProgram() { close(); }

void MainWindow::chooseTerrain()
{
    const QStringList paths = askTerrainFiles(this);
    if (!paths.isEmpty())
        openTerrain(paths);
}

void MainWindow::openTerrain(const QStringList& paths, const QString& trackPath)
{
    TerrainWindow* window = tozelka::showTerrainWindow(m_dialogs, this, m_library);
    window->openTerrain(paths);
    if (!trackPath.isEmpty())
        window->openTrack(trackPath);
}

void MainWindow::showTerrainWindow()
{
    TerrainWindow* window = tozelka::showTerrainWindow(m_dialogs, this, m_library);
    // The window shows the sheet and the track loaded here: when it shows nothing yet, and again
    // when they change while it still shows what it was given here. A terrain the user opened in
    // it stays.
    const QString sheet = m_state.sheet.isLoaded() ? m_state.sheet.SheetPath : QString();
    const QString track = m_state.track.TrackPointCount() > 0 ? m_state.track.TrackPath : QString();
    if (sheet.isEmpty())
        return;
    const bool empty = !window->terrain() && !window->loading();
    const bool given = !m_terrainSheet.isEmpty() && window->terrainPaths() == QStringList{m_terrainSheet};
    if (!empty && !given)
        return;
    const bool newSheet = empty || sheet != m_terrainSheet;
    if (newSheet)
        window->openTerrain({sheet});
    if (!track.isEmpty() && (newSheet || track != m_terrainTrack))
        window->openTrack(track);
    m_terrainSheet = sheet;
    m_terrainTrack = track;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The other windows close with this one, shown or hidden; the modal ones are never open here.
    if (m_sheetChooser)
        m_sheetChooser->close();
    event->accept();
}

// --- View menu ---

void MainWindow::showSheetInfo()
{
    for (QAction* item : m_afterInfoItems)
        item->setEnabled(true);
    showSheetLabels(sheetLabels(m_state.sheet));
    // A corner too large for a 32-bit number: the labels stay as written, the bounds unchanged.
    if (const auto stored = m_state.computeBounds(); !stored)
        m_dialogs.warn(failureText(stored.error()), kErrorTitle);
}

void MainWindow::paintMap()
{
    const BusyCursor busy(this);
    tozelka::paintMap(m_picture, m_state.sheet, kMainPicture);
    pictureChanged();
}

void MainWindow::paintShadedMap()
{
    const BusyCursor busy(this);
    if (const auto painted = tozelka::paintShadedMap(m_picture, m_state.sheet, kMainPicture); !painted) {
        m_dialogs.warn(failureText(painted.error()), kErrorTitle);
        return;
    }
    pictureChanged();
}

void MainWindow::redrawMap()
{
    m_picture.clear();
    paintMap();
}

void MainWindow::drawDots()
{
    const BusyCursor busy(this);
    DrawElevationDots(m_picture, m_state.sheet);
    pictureChanged();
}

void MainWindow::clearScreen()
{
    m_picture.clear();
    showSheetLabels(SheetLabels{});
    showGraticuleTexts(QString(), QString());
    pictureChanged();
}

void MainWindow::drawGraticule()
{
    DrawGraticule(m_picture);
    showGraticuleTexts(kGraticuleLatitudeText, kGraticuleLongitudeText);
    pictureChanged();
}

template <typename Window, typename... Arguments>
void MainWindow::showModal(Arguments&&... arguments)
{
    QPointer<Window> window = new Window(std::forward<Arguments>(arguments)..., this);
    execModal(window);
    delete window;
}

void MainWindow::openContourWindow() { showModal<ContourWindow>(m_state.sheet, m_dialogs); }

void MainWindow::openTrackWindow() { showModal<TrackWindow>(m_state.sheet, m_state.track, m_dialogs); }

void MainWindow::openListingWindow() { showModal<ListingWindow>(m_state, m_dialogs); }

void MainWindow::openProfileWindow() { showModal<ProfileWindow>(m_state, m_dialogs); }

// --- Edit menu ---

void MainWindow::copyPicture() { copyImageToClipboard(m_picture.image()); }

} // namespace tozelka
