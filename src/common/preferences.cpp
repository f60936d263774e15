#include "common/preferences.h"

#include <QSettings>

namespace tozelka {

namespace {

const QString kTrackLineColor = QStringLiteral("track/lineColor");
const QString kLibraryFolders = QStringLiteral("terrainLibrary/folders");

QString saveFolderKey(const QString& dialogTitle)
{
    // Titles are Japanese; a key of their UTF-8 in hexadecimal keeps the settings file plain.
    return QStringLiteral("saveFolders/") + QString::fromLatin1(dialogTitle.toUtf8().toHex());
}

} // namespace

Rgb trackLineColor()
{
    const QSettings settings;
    bool ok = false;
    const int packed = settings.value(kTrackLineColor).toInt(&ok);
    return ok ? Rgb::fromPacked(packed) : kBlack;
}

void setTrackLineColor(Rgb color)
{
    QSettings settings;
    settings.setValue(kTrackLineColor, color.packed());
}

QString lastSaveFolder(const QString& dialogTitle)
{
    return QSettings().value(saveFolderKey(dialogTitle)).toString();
}

void setLastSaveFolder(const QString& dialogTitle, const QString& folder)
{
    QSettings settings;
    settings.setValue(saveFolderKey(dialogTitle), folder);
}

QStringList libraryFolders()
{
    return QSettings().value(kLibraryFolders).toStringList();
}

void setLibraryFolders(const QStringList& folders)
{
    QSettings settings;
    settings.setValue(kLibraryFolders, folders);
}

QByteArray windowGeometry(const QString& windowName)
{
    return QSettings().value(QStringLiteral("windows/") + windowName + QStringLiteral("/geometry")).toByteArray();
}

void setWindowGeometry(const QString& windowName, const QByteArray& geometry)
{
    QSettings settings;
    settings.setValue(QStringLiteral("windows/") + windowName + QStringLiteral("/geometry"), geometry);
}

} // namespace tozelka
