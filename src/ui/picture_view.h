#pragma once

#include "render/picture.h"

#include <QFrame>

namespace tozelka {

// Shows a Picture's persistent image inside a sunken border two pixels wide: the 60 twips (4
// pixels) by which a picture box's outer size exceeds its drawing area, half on each side. Call
// update() after drawing.
class PictureView : public QFrame {
    Q_OBJECT
public:
    explicit PictureView(const Picture& picture, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Picture& m_picture;
};

} // namespace tozelka
