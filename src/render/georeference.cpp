#include "render/georeference.h"

#include "common/numbers.h"

namespace tozelka {

PictureGeoreference pictureGeoreference(const SheetPicture& layout, std::int32_t westSec, std::int32_t southSec)
{
    return picturePlacement(layout, westSec, southSec).georeference(kTwipsPerPixel);
}

namespace {

void appendNumber(QByteArray& text, double value)
{
    appendShortest(text, value);
    text.append('\n');
}

} // namespace

QByteArray worldFileText(const PictureGeoreference& georeference)
{
    QByteArray text;
    appendNumber(text, georeference.pixelWidth);
    appendNumber(text, 0);
    appendNumber(text, 0);
    appendNumber(text, -georeference.pixelHeight);
    appendNumber(text, georeference.upperLeftLon);
    appendNumber(text, georeference.upperLeftLat);
    return text;
}

QByteArray auxiliaryXmlText(Datum datum)
{
    // The WKT holds quotes but no '<' or '&': it goes into the element as it is.
    return QByteArrayLiteral("<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"2,1\">") + datumFacts(datum).wkt
         + QByteArrayLiteral("</SRS>\n</PAMDataset>\n");
}

QString worldFilePath(const QString& picturePath)
{
    // GDAL looks for the first and last letter of the extension and a "w", in the extension's case.
    if (picturePath.endsWith(QLatin1String(".png")))
        return picturePath.chopped(4) + QStringLiteral(".pgw");
    if (picturePath.endsWith(QLatin1String(".PNG")))
        return picturePath.chopped(4) + QStringLiteral(".PGW");
    if (picturePath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return picturePath.chopped(4) + QStringLiteral(".pgw");
    // Any other name: GDAL's general world file, the name with its extension replaced by "wld".
    const qsizetype slash = picturePath.lastIndexOf(u'/');
    const qsizetype dot = picturePath.lastIndexOf(u'.');
    return (dot > slash + 1 ? picturePath.left(dot) : picturePath) + QStringLiteral(".wld");
}

QString auxiliaryXmlPath(const QString& picturePath) { return picturePath + QStringLiteral(".aux.xml"); }

std::vector<std::pair<QString, QByteArray>> pictureSetFiles(const QString& path, const QByteArray& png,
                                                           const PictureGeoreference& georeference, Datum datum,
                                                           bool sidecars)
{
    std::vector<std::pair<QString, QByteArray>> files{{path, png}};
    if (sidecars) {
        files.emplace_back(worldFilePath(path), worldFileText(georeference));
        files.emplace_back(auxiliaryXmlPath(path), auxiliaryXmlText(datum));
    }
    return files;
}

} // namespace tozelka
