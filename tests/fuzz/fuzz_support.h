#pragma once

// Shared by the fuzz targets: a check that stops the run as a crash (so libFuzzer keeps the input),
// and an independent splitter of file bytes into lines to hold the loaders' reading against.

#include "common/textfile.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tozelka::fuzz {

[[noreturn]] inline void failed(const char* condition, const char* file, int line, const QString& detail)
{
    std::fprintf(stderr, "\n%s:%d: property failed: %s\n", file, line, condition);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

} // namespace tozelka::fuzz

// A property of the code under test. A failure aborts, which libFuzzer reports as a crash and
// writes the input to its artifact file.
#define FUZZ_CHECK(condition)                                                                       \
    do {                                                                                            \
        if (!(condition))                                                                           \
            ::tozelka::fuzz::failed(#condition, __FILE__, __LINE__, QString());                     \
    } while (false)

// The same with a text (built only when the check fails) that says what the values were.
#define FUZZ_CHECK_MSG(condition, detail)                                                           \
    do {                                                                                            \
        if (!(condition))                                                                           \
            ::tozelka::fuzz::failed(#condition, __FILE__, __LINE__, (detail));                      \
    } while (false)

namespace tozelka::fuzz {

// The lines of a text file, written the plain way: one pass over the bytes, a line ends at CR LF,
// CR or LF, a line end at the very end starts no further line, and each line keeps at most
// kMaxLineBytes bytes. At most `maxLines` lines are returned.
inline std::vector<QByteArray> splitLines(const std::uint8_t* data, std::size_t size, std::size_t maxLines)
{
    std::vector<QByteArray> lines;
    const auto keep = [&](std::size_t begin, std::size_t end) {
        const std::size_t length = std::min<std::size_t>(end - begin, std::size_t(kMaxLineBytes));
        lines.emplace_back(reinterpret_cast<const char*>(data + begin), qsizetype(length));
    };
    std::size_t begin = 0;
    std::size_t i = 0;
    while (i < size && lines.size() < maxLines) {
        const std::uint8_t c = data[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        keep(begin, i);
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        ++i;
        begin = i;
    }
    if (lines.size() < maxLines && begin < size)
        keep(begin, size);
    return lines;
}

// Texts for failure details.
inline QString hexOf(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

inline QString codesOf(const QString& text)
{
    QString out;
    for (const QChar c : text)
        out += QString::asprintf("%04X ", unsigned(c.unicode()));
    return out;
}

} // namespace tozelka::fuzz
