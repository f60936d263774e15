/*
 * QFrame draws the border, then the Picture's current image goes at the top left inside it, read
 * again at each paint.
 */
#include "ui/picture_view.h"

#include <QPainter>

namespace tozelka {

PictureView::PictureView(const Picture& picture, QWidget* parent) : QFrame(parent), m_picture(picture)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setAutoFillBackground(false);
}

void PictureView::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    // Drawn at its own size, without scaling.
    painter.drawImage(contentsRect().topLeft(), m_picture.image());
}

} // namespace tozelka
