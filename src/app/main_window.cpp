#include "app/main_window.h"

#include "app/chooser.h"
#include "render/elevation_map.h"
#include "render/ui/contour_window.h"
#include "render/ui/window_support.h"
#include "sheet/sheet_info.h"
#include "sheet/sheet_loader.h"
#include "track/track_loader.h"
#include "track/ui/listing_window.h"
#include "track/ui/track_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

namespace tozelka {

namespace {

// One swatch of the legend and its caption: column 1..4, row 0..10.
struct LegendEntry {
    int label;
    const char* caption;
    int picture;
    int column;
    int row;
    Rgb color;
};

// The band colours of the colour scale, except the top swatch, which is pure white.
constexpr LegendEntry kLegend[] = {
    {10, "Sea", 2, 1, 0, {205, 180, 140}},  {11, "0", 3, 1, 1, {0, 30, 0}},
    {12, "100", 4, 1, 2, {0, 66, 0}},       {13, "200", 5, 1, 3, {0, 96, 0}},
    {19, "300", 6, 1, 4, {0, 126, 0}},      {20, "400", 7, 1, 5, {0, 156, 0}},
    {21, "500", 8, 1, 6, {24, 186, 0}},     {22, "600", 9, 1, 7, {54, 216, 0}},
    {23, "700", 10, 1, 8, {84, 246, 0}},    {24, "800", 11, 1, 9, {114, 255, 0}},
    {25, "900", 12, 1, 10, {144, 255, 0}},  {26, "1000", 13, 2, 0, {174, 255, 0}},
    {27, "1100", 14, 2, 1, {204, 255, 0}},  {28, "1200", 15, 2, 2, {234, 255, 0}},
    {29, "1300", 16, 2, 3, {0, 0, 243}},    {30, "1400", 17, 2, 4, {0, 30, 255}},
    {31, "1500", 18, 2, 5, {0, 60, 255}},   {32, "1600", 19, 2, 6, {0, 93, 255}},
    {33, "1700", 20, 2, 7, {0, 123, 255}},  {34, "1800", 21, 2, 8, {0, 153, 255}},
    {35, "1900", 22, 2, 9, {0, 183, 255}},  {36, "2000", 23, 2, 10, {255, 0, 3}},
    {37, "2100", 24, 3, 0, {255, 0, 33}},   {38, "2200", 25, 3, 1, {255, 0, 63}},
    {39, "2300", 26, 3, 2, {255, 0, 93}},   {40, "2400", 27, 3, 3, {255, 0, 123}},
    {41, "2500", 28, 3, 4, {255, 0, 153}},  {42, "2600", 29, 3, 5, {255, 0, 186}},
    {43, "2700", 30, 3, 6, {255, 0, 216}},  {44, "2800", 31, 3, 7, {255, 0, 246}},
    {45, "2900", 32, 3, 8, {255, 21, 255}}, {46, "3000", 33, 3, 9, {255, 54, 21}},
    {47, "3100", 34, 3, 10, {255, 84, 51}}, {48, "3200", 35, 4, 0, {255, 114, 81}},
    {49, "3300", 36, 4, 1, {255, 141, 111}}, {50, "3400", 37, 4, 2, {255, 171, 141}},
    {51, "3500", 38, 4, 3, {255, 201, 171}}, {52, "3600", 39, 4, 4, {255, 234, 204}},
    {53, "3670", 40, 4, 5, {255, 255, 255}},
};

constexpr int kSwatchLeft[] = {0, 720, 1560, 2400};
constexpr int kLegendLabelLeft[] = {360, 1080, 1920, 2760};
constexpr int kLegendTop = 3480;
constexpr int kLegendRowStep = 240;
constexpr int kSwatchSize = 255;
constexpr int kLegendLabelHeight = 255;

QString numberedName(const char* prefix, int number) { return QString::fromLatin1(prefix) + QString::number(number); }

} // namespace

QFont programFont()
{
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("VL Gothic")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

MainWindow::MainWindow(AppState& state, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(MainTexts::kCaption);
    buildControls();
    buildMenus();
    // The restored size; the program shows the window maximised.
    resize(twips(0, 0, 6000, 5985).size());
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
    addValueLabel(client, 4, 1320, 0, 2055, 615);
    addLabel(client, 18, QStringLiteral("地形図名称"), 120, 720)->resize(twips(0, 0, 975, 255).size());
    addValueLabel(client, 5, 1200, 720, 2175, 495);
    addLabel(client, 14, QStringLiteral("左下緯度"), 0, 1320);
    addValueLabel(client, 6, 960, 1320, 2415, 255);
    addLabel(client, 15, QStringLiteral("左下経度"), 0, 1680);
    addValueLabel(client, 7, 960, 1680, 2415, 255);
    addLabel(client, 16, QStringLiteral("右上緯度"), 0, 2040);
    addValueLabel(client, 8, 960, 2040, 2415, 255);
    addLabel(client, 17, QStringLiteral("右上経度"), 0, 2400);
    addValueLabel(client, 9, 960, 2400, 2415, 255);
    addLabel(client, 3, QString(), 120, 2760);
    addLabel(client, 2, QString(), 120, 3120);

    QFont codeFont = label(4)->font();
    codeFont.setPointSize(20);
    label(4)->setFont(codeFont);
    QFont nameFont = label(5)->font();
    nameFont.setPointSize(15);
    label(5)->setFont(nameFont);

    buildLegend(client);
}

void MainWindow::buildLegend(QWidget* client)
{
    for (const LegendEntry& entry : kLegend) {
        const int top = kLegendTop + kLegendRowStep * entry.row;
        auto* swatch = new QFrame(client);
        swatch->setObjectName(numberedName("Picture", entry.picture));
        swatch->setGeometry(twips(kSwatchLeft[entry.column - 1], top, kSwatchSize, kSwatchSize));
        swatch->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        swatch->setLineWidth(1);
        QPalette palette = swatch->palette();
        palette.setColor(QPalette::Window, QColor(entry.color.r, entry.color.g, entry.color.b));
        swatch->setPalette(palette);
        swatch->setAutoFillBackground(true);

        const QString caption = QString::fromLatin1(entry.caption);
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
    m_labels[number] = label;
    return label;
}

QLabel* MainWindow::addValueLabel(QWidget* client, int number, int left, int top, int width, int height)
{
    QLabel* label = addLabel(client, number, QString(), left, top);
    label->setGeometry(twips(left, top, width, height));
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::white);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
    return label;
}

void MainWindow::setAutoSizeText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
}

QAction* MainWindow::addItem(QMenu* menu, const char* name, const QString& caption, void (MainWindow::*command)())
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
    return action;
}

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    file->setObjectName(QStringLiteral("mnufile"));
    addItem(file, "mnufileread", QStringLiteral("５０ｍ数値地図読み込み"), &MainWindow::openSheetChooser);
    m_trackFileItem = addItem(file, "mnutrk", QStringLiteral("TRKファイル読み込み"), &MainWindow::openTrackChooser);
    m_trackFileItem->setEnabled(false);
    file->addSeparator()->setObjectName(QStringLiteral("endber"));
    addItem(file, "mnuend", QStringLiteral("閉じる(&C)"), &MainWindow::closeProgram);

    m_viewMenu = menuBar()->addMenu(QStringLiteral("表示(&V)"));
    m_viewMenu->setObjectName(QStringLiteral("mnuhyouji"));
    QMenu* view = m_viewMenu;
    m_sheetItems << addItem(view, "mnuname", QStringLiteral("コード、名称、経緯度表示"), &MainWindow::showSheetInfo);
    m_sheetItems << addItem(view, "mnubyou", QStringLiteral("標高色分け描写"), &MainWindow::paintMap);
    m_sheetItems << addItem(view, "mnucont", QStringLiteral("等高線描写"), &MainWindow::openContourWindow);
    m_sheetItems << addItem(view, "mnudot", QStringLiteral("標高Dot描写"), &MainWindow::drawDots);
    m_sheetItems << addItem(view, "mnusai", QStringLiteral("再描写"), &MainWindow::redrawMap);
    addItem(view, "mnumew", QStringLiteral("画面クリア"), &MainWindow::clearScreen);
    addItem(view, "mnukeiido", QStringLiteral("経緯度表示"), &MainWindow::drawGraticule);
    m_trackItems << addItem(view, "mnutrkkidou", QStringLiteral("TRKファイル軌道表示"), &MainWindow::openTrackWindow);
    m_trackItems << addItem(view, "mnutrktext", QStringLiteral("TRKファイル経緯度、時間表示"),
                            &MainWindow::openListingWindow);
    connect(view, &QMenu::aboutToShow, this, &MainWindow::updateViewMenu);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    edit->setObjectName(QStringLiteral("mnuediter"));
    QAction* copy = addItem(edit, "mnucopy", QStringLiteral("コピー(&C)"), &MainWindow::copyPicture);
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));

    updateViewMenu();
}

void MainWindow::updateViewMenu()
{
    const bool loaded = m_state.sheet.isLoaded();
    const bool bounds = m_state.sheet.hasBounds();
    for (QAction* item : m_sheetItems)
        item->setEnabled(loaded);
    for (QAction* item : m_trackItems)
        item->setEnabled(bounds);
}

void MainWindow::pictureChanged() { m_view->update(); }

// --- File menu ---

void MainWindow::openSheetChooser()
{
    if (!m_sheetChooser)
        m_sheetChooser = newSheetChooser(); // the first opening: centred by the chooser
    execModal(m_sheetChooser);
    placeSheetChooserForNextOpening();
}

FileChooser* MainWindow::newSheetChooser()
{
    return new FileChooser(sheetChooserLayout(), m_dialogs, [this](FileChooser& chooser, const QString& path) {
        WidgetStatus status(&chooser);
        loadSheetInteractive(path, m_dialogs, status, m_state.sheet);
        chooser.close();
    }, this);
}

void MainWindow::placeSheetChooserForNextOpening()
{
    // The chooser stays in existence, hidden, with its lists back at the current directory and
    // its own caption, at a place computed from the main window's size.
    delete m_sheetChooser;
    m_sheetChooser = newSheetChooser();

    QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect screenArea = screen->geometry();
    const QSize mainSize = frameGeometry().size();
    // Whole twips, each half truncated toward zero.
    const int left = (screenArea.width() * kTwipsPerPixel - mainSize.width() * kTwipsPerPixel) / 2;
    const int top = (screenArea.height() * kTwipsPerPixel - mainSize.height() * kTwipsPerPixel) / 2;
    m_sheetChooser->move(screenArea.topLeft() + QPoint(left / kTwipsPerPixel, top / kTwipsPerPixel));
}

void MainWindow::openTrackChooser()
{
    // A new chooser at each opening, so it is centred and starts at the current directory.
    QPointer<FileChooser> chooser = new FileChooser(trackChooserLayout(), m_dialogs, [this](FileChooser& c, const QString& path) {
        WidgetStatus status(&c);
        loadTrackInteractive(path, m_dialogs, status, m_state.sheet, m_state.track);
        c.close();
    }, this);
    execModal(chooser);
    delete chooser;
}

void MainWindow::closeProgram() { close(); }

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
    m_trackFileItem->setEnabled(true);
    const SheetLabels texts = sheetLabels(m_state.sheet);
    label(4)->setText(texts.code);
    label(5)->setText(texts.name);
    label(6)->setText(texts.lowerLeftLat);
    label(7)->setText(texts.lowerLeftLon);
    label(8)->setText(texts.upperRightLat);
    label(9)->setText(texts.upperRightLon);
    // A corner too large for a 32-bit number: the labels stay as written, the bounds unchanged.
    if (const auto code = storeSheetBounds(m_state.sheet))
        m_dialogs.warn(QString::number(*code), MainTexts::kErrorTitle);
}

void MainWindow::paintMap()
{
    WidgetStatus status(this);
    status.setBusy(true);
    PaintElevationMap(m_picture, m_state.sheet, 30, 30);
    status.setBusy(false);
    pictureChanged();
}

void MainWindow::redrawMap()
{
    m_picture.clear();
    paintMap();
}

void MainWindow::drawDots()
{
    WidgetStatus status(this);
    status.setBusy(true);
    DrawElevationDots(m_picture, m_state.sheet);
    status.setBusy(false);
    pictureChanged();
}

void MainWindow::clearScreen()
{
    m_picture.clear();
    for (int number = 2; number <= 9; ++number)
        label(number)->setText(QString());
    label(2)->adjustSize();
    label(3)->adjustSize();
    pictureChanged();
}

void MainWindow::drawGraticule()
{
    DrawGraticule(m_picture);
    setAutoSizeText(label(2), kGraticuleLatitudeText);
    setAutoSizeText(label(3), kGraticuleLongitudeText);
    pictureChanged();
}

void MainWindow::openContourWindow()
{
    QPointer<ContourWindow> window = new ContourWindow(m_state.sheet, m_dialogs, this);
    execModal(window);
    delete window;
}

void MainWindow::openTrackWindow()
{
    QPointer<TrackWindow> window = new TrackWindow(m_state.sheet, m_state.track, m_dialogs, this);
    execModal(window);
    delete window;
}

void MainWindow::openListingWindow()
{
    QPointer<ListingWindow> window = new ListingWindow(m_state.track, m_dialogs, this);
    execModal(window);
    delete window;
}

// --- Edit menu ---

void MainWindow::copyPicture() { copyImageToClipboard(m_picture.image()); }

} // namespace tozelka
