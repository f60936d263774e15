/*
 * Builds the print settings box and runs the terrain window's print. The box reports every change
 * to its controls, so the window can frame the pages on the map while the box is open. Once the
 * box is accepted, the choice is stored, the pages are placed (along the track, or one about the
 * view's centre) and the view's content is gathered. The pages then go to a PDF written through an
 * output file, to Qt's preview, or to a printer picked in Qt's print dialog. The frames are
 * cleared from the map however the print ends.
 */
#include "windows/print_dialog.h"

#include "common/output_file.h"
#include "common/paths.h"
#include "common/preferences.h"
#include "terrain/catalogue/tile_inputs.h"
#include "ui/window_support.h"
#include "windows/terrain_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSpinBox>

namespace tozelka {

namespace {

// The paper box lists its entries in this order. Each entry carries the enum's int as item data,
// which choice() turns back into a Paper.
constexpr Paper kPapers[] = {Paper::A4, Paper::A3, Paper::B4, Paper::B5, Paper::Letter};

QString paperLabel(Paper paper)
{
    switch (paper) {
    case Paper::A4: return QStringLiteral("A4");
    case Paper::A3: return QStringLiteral("A3");
    case Paper::B4: return QStringLiteral("B4（JIS）");
    case Paper::B5: return QStringLiteral("B5（JIS）");
    case Paper::Letter: return QStringLiteral("レター");
    }
    // Reached only for a value outside the enum's named cases; such a value gets an empty label.
    return QString();
}

} // namespace

PrintSettingsDialog::PrintSettingsDialog(const PrintChoice& choice, bool hasTrack, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("printSettings"));
    setWindowTitle(PrintTexts::kSettingsTitle);
    auto* form = new QFormLayout(this);
    m_scale = new QSpinBox(this);
    m_scale->setObjectName(QStringLiteral("scale"));
    m_scale->setPrefix(QStringLiteral("1:"));
    m_scale->setRange(kMinPrintScale, kMaxPrintScale);
    m_scale->setSingleStep(5000);
    m_scale->setGroupSeparatorShown(true);
    m_scale->setValue(choice.scale);
    form->addRow(PrintTexts::kScale, m_scale);
    m_paper = new QComboBox(this);
    m_paper->setObjectName(QStringLiteral("paper"));
    // The entry equal to the given paper is selected. If none matches, the combo box keeps the
    // entry it selected when the first item was added, A4.
    for (const Paper paper : kPapers) {
        m_paper->addItem(paperLabel(paper), int(paper));
        if (paper == choice.paper)
            m_paper->setCurrentIndex(m_paper->count() - 1);
    }
    form->addRow(PrintTexts::kPaper, m_paper);
    m_landscape = new QCheckBox(PrintTexts::kLandscape, this);
    m_landscape->setObjectName(QStringLiteral("landscape"));
    m_landscape->setChecked(choice.landscape);
    form->addRow(m_landscape);
    m_along = new QCheckBox(PrintTexts::kAlong, this);
    m_along->setObjectName(QStringLiteral("along"));
    // Without a track the box is disabled and unchecked, so a remembered along choice does not
    // carry over when there is nothing to follow.
    m_along->setChecked(choice.along && hasTrack);
    m_along->setEnabled(hasTrack);
    form->addRow(m_along);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);

    // Every control change sends the whole current choice, so a listener can rebuild the page
    // frames from it alone. The connections are made only after the controls hold their first
    // values, so setting them up emits nothing.
    const auto changed = [this] { emit choiceChanged(this->choice()); };
    connect(m_scale, &QSpinBox::valueChanged, this, changed);
    connect(m_paper, &QComboBox::currentIndexChanged, this, changed);
    connect(m_landscape, &QCheckBox::toggled, this, changed);
    connect(m_along, &QCheckBox::toggled, this, changed);
}

PrintChoice PrintSettingsDialog::choice() const
{
    PrintChoice choice;
    choice.scale = m_scale->value();
    choice.paper = Paper(m_paper->currentData().toInt());
    choice.landscape = m_landscape->isChecked();
    // A box that is disabled reports false here whatever its check state.
    choice.along = m_along->isChecked() && m_along->isEnabled();
    return choice;
}

PrintChoice rememberedPrintChoice()
{
    const PrintPreference kept = printPreference();
    PrintChoice choice;
    // A value the box could not have kept (a settings file edited by hand) is the default's.
    if (validScale(kept.scale))
        choice.scale = kept.scale;
    // A paper name that paperNamed does not know keeps PrintChoice's default paper.
    choice.paper = paperNamed(kept.paper).value_or(choice.paper);
    choice.landscape = kept.landscape;
    choice.along = kept.along;
    return choice;
}

void rememberPrintChoice(const PrintChoice& choice)
{
    // The paper is kept by its name, which paperNamed reads back in rememberedPrintChoice.
    setPrintPreference(PrintPreference{choice.scale, paperName(choice.paper), choice.landscape, choice.along});
}

std::vector<GroundPoint> windowPages(const PrintChoice& choice, const TerrainMapView& view, Datum datum)
{
    const std::vector<GroundPoint>& track = view.track().points;
    // When along is chosen but there is no track, this falls through to the single page.
    if (choice.along && !track.empty())
        return pagesAlong(choice, datum, track);
    // One page, centred on the viewport's centre.
    return {view.viewport().centre};
}

std::vector<TerrainMapView::PageFrame> pageFrames(const PrintChoice& choice, Datum datum,
                                                  const std::vector<GroundPoint>& pages)
{
    std::vector<TerrainMapView::PageFrame> frames;
    for (const GroundPoint& centre : pages) {
        const PageGround g = pageGround(choice, datum, centre);
        // Each frame is the page's ground bounds in seconds, in the order west, south, east,
        // north.
        frames.push_back({g.westSec, g.southSec, g.eastSec, g.northSec});
    }
    return frames;
}

PrintContent windowContent(const TerrainMapView& view, const QString& datumName)
{
    PrintContent content;
    content.layer = view.layer();
    content.tint = view.drawnTint();
    content.contours = view.overlays().contours;
    content.graticule = view.overlays().graticule;
    content.track = view.overlays().track;
    content.trackPoints = view.track().points;
    content.trackColor = view.trackColor();
    content.waypoints = view.waypoints();
    // The printed date is taken when the content is gathered, not when the pages are drawn.
    content.date = QDate::currentDate();
    content.datumName = datumName;
    // A window prints what it can read, as it shows it: a tile that fails is left blank there.
    content.stopAtProblem = false;
    return content;
}

void TerrainWindow::print(PrintOutput output)
{
    // There is nothing to print until terrain is loaded.
    if (!m_terrain)
        return;
    const Datum datum = m_terrain->datum();
    // Whether a track exists decides whether the along option can be used at all.
    PrintSettingsDialog settings(rememberedPrintChoice(), !m_view->track().points.empty(), this);
    const auto frame = [this, datum](const PrintChoice& choice) {
        m_view->setPageFrames(pageFrames(choice, datum, windowPages(choice, *m_view, datum)));
    };
    connect(&settings, &PrintSettingsDialog::choiceChanged, this, frame);
    // Frames the pages for the choice the box opens with, since choiceChanged fires only on later
    // edits.
    frame(settings.choice());
    // The frames stay on the map until the pages are printed or the print is given up.
    const struct Unframe {
        TerrainMapView* view;
        // This destructor runs on every return below, including cancellation and each failure
        // path, so the frames never outlive this call.
        ~Unframe() { view->setPageFrames({}); }
    } unframe{m_view};
    if (settings.exec() != QDialog::Accepted)
        return;
    const PrintChoice choice = settings.choice();
    rememberPrintChoice(choice);
    // The pages are worked out again from the accepted choice, not taken from the framing lambda.
    const std::vector<GroundPoint> pages = windowPages(choice, *m_view, datum);
    const PrintContent content = windowContent(*m_view, m_positionStyle.datumName);
    NoProgress progress;
    // A device failure gets the plain message, and a terrain failure adds its own text. A
    // cancelled terrain read shows no message.
    const auto report = [this](const PrintFailure& failure) {
        if (failure.device)
            m_dialogs.warn(PrintTexts::kPrintFailed, kErrorTitle);
        else if (failure.terrain.failure != TerrainFailure::Cancelled)
            m_dialogs.warn(PrintTexts::kPrintFailed, kErrorTitle, failureText(failure.terrain));
    };

    if (output == PrintOutput::Pdf) {
        const std::optional<QString> path =
            m_dialogs.saveFileName(PrintTexts::kPdfTitle, PrintTexts::kPdfFilter, QStringLiteral("terrain.pdf"));
        if (!path)
            return;
        // Copying m_inputs lets the track path be added without changing the window's own list.
        QStringList inputs = m_inputs;
        if (!m_trackPath.isEmpty())
            inputs << m_trackPath;
        // Every file read, a folder's too: no PDF takes the place of one of them.
        OutputFile file(OutputTarget{*path, nullptr, inputFiles(inputs)});
        // If the file cannot be opened, the reason and the path are shown and nothing is drawn.
        if (const auto opened = file.open(); !opened) {
            m_dialogs.warn(failureText(opened.error(), file.systemError()), kErrorTitle, displayPath(*path));
            return;
        }
        const BusyCursor busy(this);
        const auto printed = writePdf(file.device(), *m_terrain, choice, pages, content, progress);
        // commit is reached only when writePdf has succeeded.
        if (!printed)
            report(printed.error());
        else if (!file.commit())
            m_dialogs.warn(failureText(OutputFailure::Write, file.systemError()), kErrorTitle, displayPath(*path));
        return;
    }

    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true); // the page's own margins are drawn from the paper's edge
    printer.setPageLayout(pageLayout(choice));
    printer.setDocName(QStringLiteral("地形図 ") + scaleText(choice.scale));
    // Both the preview and the printer use this. The preview calls it through paintRequested each
    // time it needs its pages again.
    const auto printOn = [&](QPrinter& device) {
        const BusyCursor busy(this);
        const auto printed = printPages(device, *m_terrain, choice, pages, content, progress);
        if (!printed)
            report(printed.error());
    };
    if (output == PrintOutput::Preview) {
        QPrintPreviewDialog preview(&printer, this);
        // The lambda captures locals by reference. This holds because preview.exec() returns
        // before any of them goes out of scope.
        connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter* device) { printOn(*device); });
        preview.exec();
        return;
    }
    QPrintDialog dialog(&printer, this);
    // Pages are printed only if the print dialog is accepted.
    if (dialog.exec() == QDialog::Accepted)
        printOn(printer);
}

} // namespace tozelka
