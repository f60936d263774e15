#pragma once

// Small pieces every window of the program shares: the font, the hourglass and caption of a
// window, the look of value labels, the clipboard convention and showing a window modally.

#include "common/rgb.h"
#include "common/window_status.h"

#include <QColor>
#include <QFont>
#include <QString>

class QImage;
class QLabel;
class QWidget;

namespace tozelka {

// The standard font of every window: Noto Sans CJK JP, 11 pixels high. Drawn from its outlines it
// keeps "." and ",", 6 and 8 and "_" apart (IPA Gothic at this size shows coarse built-in bitmaps in
// which they run together), and its narrow figures let every fixed caption fit its label ("3200" in
// 25 pixels, "数値地図コード" in 81; IPAex Gothic's figures need 28 for "3200").
QFont programFont();

// The hourglass on a window for as long as the guard lives: a command that keeps the window busy
// holds one from its start to its end.
class BusyCursor {
public:
    explicit BusyCursor(QWidget* window);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    QWidget* m_window;
};

// The window a load runs in, as the loaders see it: its hourglass, caption and closing.
class WidgetStatus final : public WindowStatus {
public:
    explicit WidgetStatus(QWidget* window) : m_window(window) {}
    void setBusy(bool busy) override;
    void setCaption(const QString& caption) override;
    void close() override;
    // Off the window's thread, with a progress dialog that can cancel once it lasts.
    bool runWork(const QString& label, const std::function<void(Progress&)>& work) override;

private:
    QWidget* m_window;
};

// Sets a window's caption. Qt shows the program's name in place of an empty caption, so an empty
// one is shown as a single blank: the listing window's caption stays empty while no track is loaded.
void setCaption(QWidget* window, const QString& caption);

QColor toQColor(Rgb color);
Rgb toRgb(const QColor& color);

// Fills the widget's background with one colour (a value label's white, a legend swatch).
void setBackground(QWidget* widget, const QColor& color);

// A label that shows a value: white, inside a one-pixel border of the given frame style.
void setValueLook(QLabel* label, int frameStyle);

// Copy convention: the clipboard is cleared first, then given the image or the text.
void copyImageToClipboard(const QImage& image);
void copyTextToClipboard(const QString& text);

// Shows a top-level window application-modal and returns when it has been closed or hidden.
void execModal(QWidget* window);

} // namespace tozelka
