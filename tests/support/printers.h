#pragma once

// How GoogleTest prints the program's small value types, and Qt's texts, in a failure message: a
// text as its characters rather than as a list of two-byte objects.

#include "common/rgb.h"

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

inline void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < texts.size(); ++i)
        *os << (i ? ",\n " : "") << '"' << texts[i].toStdString() << '"';
    *os << '}';
}

namespace tozelka {

inline void PrintTo(const Rgb& c, std::ostream* os)
{
    *os << '(' << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ')';
}

} // namespace tozelka
