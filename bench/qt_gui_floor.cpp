// The start-up floor of tozelka-batch: a program that links Qt Gui and makes one QImage, and
// nothing else. Every command pays this before it reads a byte; compare_gdal.sh times it beside
// the commands, which should stay within 1.2 times of it.

#include <QImage>

int main()
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(0);
    return image.isNull() ? 1 : 0;
}
