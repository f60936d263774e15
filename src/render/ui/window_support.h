#pragma once

// Small pieces every window of the program shares: twip geometry, the hourglass and caption of a
// window, the clipboard convention, showing a window modally, and the widget that shows a Picture.

#include "common/dialogs.h"
#include "render/picture.h"

#include <QFrame>
#include <QRect>
#include <QString>

class QImage;
class QWidget;

namespace tozelka {

// A place and size given in twips (left, top, width, height), in pixels at 15 twips per pixel.
constexpr QRect twips(int left, int top, int width, int height)
{
    return QRect(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel, height / kTwipsPerPixel);
}

// The hourglass and the caption of one window.
class WidgetStatus final : public WindowStatus {
public:
    explicit WidgetStatus(QWidget* window) : m_window(window) {}
    void setBusy(bool busy) override;
    void setCaption(const QString& caption) override;
    void closeWindow() override;

private:
    QWidget* m_window;
};

// Copy convention: the clipboard is cleared first, then given the image or the text.
void copyImageToClipboard(const QImage& image);
void copyTextToClipboard(const QString& text);

// Shows a top-level window application-modal and returns when it has been closed or hidden.
void execModal(QWidget* window);

// Shows a Picture's persistent image inside a one-pixel sunken border (the picture box's border
// is the 60 twips between its outer size and its drawing area). Call update() after drawing.
class PictureView : public QFrame {
    Q_OBJECT
public:
    PictureView(Picture& picture, QWidget* parent = nullptr);
    Picture& picture() { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Picture& m_picture;
};

} // namespace tozelka
