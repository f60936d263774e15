/*
 * Gives the benchmarks the bundled sample sheet's path and one loaded copy of the sheet, which is
 * loaded on the first call and shared by every later one.
 */
#pragma once

// The bundled sample sheet, which the benchmarks measure: a real-sized relief with sea.

#include "sheet/sheet_loader.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace tozelka::bench {

inline QString sampleSheetPath()
{
    return QDir(QStringLiteral(TOZELKA_SAMPLES_DIR)).filePath(QStringLiteral("523960.mem"));
}

inline const ElevationSheet& sampleSheet()
{
    // A function-local static is built once, on the first call, and later calls return the same
    // sheet.
    static const ElevationSheet sheet = [] {
        ElevationSheet loaded;
        const auto load = loadSheetFile(sampleSheetPath(), loaded);
        if (!load) {
            std::fprintf(stderr, "cannot load the sample sheet %s: %s\n", qPrintable(sampleSheetPath()),
                         qPrintable(failureText(load.error())));
            // Ends the program, so no benchmark runs without the sheet.
            std::exit(1);
        }
        return loaded;
    }();
    return sheet;
}

} // namespace tozelka::bench
