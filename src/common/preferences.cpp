/*
 * Keeps the program's settings between runs, each function opening its own QSettings for the
 * application, so no state is held between calls. A value lives under a fixed key, under a key
 * built from a dialog's title, or under one built from a window's name. Each reader falls back to
 * a default when its key is missing or unreadable, and each setter writes at once.
 */
#include "common/preferences.h"

#include <QSettings>

namespace tozelka {

namespace {

const QString kTrackLineColor = QStringLiteral("track/lineColor");
const QString kLibraryFolders = QStringLiteral("terrainLibrary/folders");
const QString kTintScheme = QStringLiteral("terrainWindow/tintScheme");
const QString kTintAutomatic = QStringLiteral("terrainWindow/tintAutomatic");
const QString kTintLow = QStringLiteral("terrainWindow/tintLow");
const QString kTintHigh = QStringLiteral("terrainWindow/tintHigh");
const QString kPositionFormat = QStringLiteral("terrainWindow/positionFormat");

// Titles are Japanese; a key of their UTF-8 in hexadecimal keeps the settings file plain.
QString titleKey(const QString& group, const QString& dialogTitle)
{
    // Only hexadecimal digits are left, so fromLatin1 is exact: the title "Save" gives
    // "saveFolders/53617665".
    return group + u'/' + QString::fromLatin1(dialogTitle.toUtf8().toHex());
}
// The two groups keep a save dialog and an open dialog of the same title from sharing a folder.
QString saveFolderKey(const QString& dialogTitle) { return titleKey(QStringLiteral("saveFolders"), dialogTitle); }
QString openFolderKey(const QString& dialogTitle) { return titleKey(QStringLiteral("openFolders"), dialogTitle); }

} // namespace

Rgb trackLineColor()
{
    const QSettings settings;
    bool ok = false;
    // A missing key or a value that is not a number leaves ok false, and the colour is black.
    const int packed = settings.value(kTrackLineColor).toInt(&ok);
    return ok ? Rgb::fromPacked(packed) : kBlack;
}

bool hasTrackLineColor() { return QSettings().contains(kTrackLineColor); }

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

QString lastOpenFolder(const QString& dialogTitle)
{
    return QSettings().value(openFolderKey(dialogTitle)).toString();
}

void setLastOpenFolder(const QString& dialogTitle, const QString& folder)
{
    QSettings settings;
    settings.setValue(openFolderKey(dialogTitle), folder);
}

TerrainTintPreference terrainTint()
{
    const QSettings settings;
    TerrainTintPreference tint;
    // Each read is handed the struct's own default, so a missing key keeps that field's default.
    tint.scheme = settings.value(kTintScheme, tint.scheme).toInt();
    tint.automatic = settings.value(kTintAutomatic, tint.automatic).toBool();
    tint.low = settings.value(kTintLow, tint.low).toFloat();
    tint.high = settings.value(kTintHigh, tint.high).toFloat();
    // A range the window could not have kept (a settings file edited by hand) is the default's.
    if (tint.scheme < 0 || tint.scheme > 1)
        tint.scheme = 0;
    // Written as a negation so that a NaN bound also resets; low 500 and high 200 become 0 ..
    // 3000, with scheme and automatic kept.
    if (!(tint.high > tint.low))
        tint = {tint.scheme, tint.automatic, TerrainTintPreference{}.low, TerrainTintPreference{}.high};
    return tint;
}

void setTerrainTint(const TerrainTintPreference& tint)
{
    QSettings settings;
    settings.setValue(kTintScheme, tint.scheme);
    settings.setValue(kTintAutomatic, tint.automatic);
    settings.setValue(kTintLow, tint.low);
    settings.setValue(kTintHigh, tint.high);
}

PositionFormat positionFormat()
{
    // Any stored value but 1, a missing key included, reads as degrees, minutes and seconds.
    return QSettings().value(kPositionFormat).toInt() == 1 ? PositionFormat::DecimalDegrees
                                                          : PositionFormat::DegreesMinutesSeconds;
}

void setPositionFormat(PositionFormat format)
{
    QSettings settings;
    settings.setValue(kPositionFormat, format == PositionFormat::DecimalDegrees ? 1 : 0);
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
    // Reader and writer build the same key, "windows/main/geometry" for a window named "main"; a
    // missing key gives an empty array.
    return QSettings().value(QStringLiteral("windows/") + windowName + QStringLiteral("/geometry")).toByteArray();
}

void setWindowGeometry(const QString& windowName, const QByteArray& geometry)
{
    QSettings settings;
    settings.setValue(QStringLiteral("windows/") + windowName + QStringLiteral("/geometry"), geometry);
}

} // namespace tozelka
