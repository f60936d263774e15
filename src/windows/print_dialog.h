#pragma once

// The terrain window's print (印刷…, 印刷プレビュー…, PDFに保存…): a small box of the scale, the
// paper, its side and the pages along the track, whose pages are framed on the map while it is
// open; then the pages as the map shows the ground (print_page.h) on a printer, in Qt's preview or
// in a PDF. The choices are kept for the next print.

#include "render/print_page.h"
#include "windows/terrain_map_view.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace tozelka {

enum class PrintOutput { Printer, Preview, Pdf };

namespace PrintTexts {
inline const QString kSettingsTitle = QStringLiteral("印刷の設定");
inline const QString kPdfTitle = QStringLiteral("PDFに保存");
inline const QString kPdfFilter = QStringLiteral("PDF(*.pdf)|*.pdf");
inline const QString kScale = QStringLiteral("縮尺(&S):");
inline const QString kPaper = QStringLiteral("用紙(&P):");
inline const QString kLandscape = QStringLiteral("横向き(&L)");
inline const QString kAlong = QStringLiteral("軌跡に沿って複数ページ(&A)");
inline const QString kPrintFailed = QStringLiteral("印刷できませんでした！");
} // namespace PrintTexts

// The print's choices; every change is told at once, so that the map frames the pages meanwhile.
class PrintSettingsDialog : public QDialog {
    Q_OBJECT
public:
    PrintSettingsDialog(const PrintChoice& choice, bool hasTrack, QWidget* parent = nullptr);
    PrintChoice choice() const;

signals:
    void choiceChanged(const tozelka::PrintChoice& choice);

private:
    QSpinBox* m_scale = nullptr;
    QComboBox* m_paper = nullptr;
    QCheckBox* m_landscape = nullptr;
    QCheckBox* m_along = nullptr;
};

// The choices as last kept, and keeping them.
PrintChoice rememberedPrintChoice();
void rememberPrintChoice(const PrintChoice& choice);

// The pages the window prints: along the track (when chosen and there is one), else one page about
// the centre of the view.
std::vector<GroundPoint> windowPages(const PrintChoice& choice, const TerrainMapView& view, Datum datum);
// Their frames, as the map draws them.
std::vector<TerrainMapView::PageFrame> pageFrames(const PrintChoice& choice, Datum datum,
                                                  const std::vector<GroundPoint>& pages);
// What the view shows, for the page: its layer, its tint as drawn now, its lines and its track.
PrintContent windowContent(const TerrainMapView& view, const QString& datumName);

} // namespace tozelka
