#include "common/textfile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

namespace tozelka {

namespace {

// One iconv descriptor per direction, opened on first use. The program is single-threaded.
iconv_t decoder()
{
    static iconv_t cd = iconv_open("UTF-16LE", "CP932");
    return cd;
}

iconv_t encoder()
{
    static iconv_t cd = iconv_open("CP932", "UTF-16LE");
    return cd;
}

constexpr char16_t kReplacement = 0xFFFD;

// Decodes a run of bytes that holds at least one byte above 0x7F.
void decodeRun(const char* data, size_t size, QString& out)
{
    iconv_t cd = decoder();
    if (cd == iconv_t(-1)) {
        for (size_t i = 0; i < size; ++i)
            out.append(QChar(kReplacement));
        return;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    std::u16string buffer(size + 1, u'\0');
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(buffer.data());
        size_t outLeft = buffer.size() * sizeof(char16_t);
        const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const size_t produced = (buffer.size() * sizeof(char16_t) - outLeft) / sizeof(char16_t);
        out.append(QStringView(buffer.data(), qsizetype(produced)));
        if (r != size_t(-1))
            break;
        if (errno == EILSEQ || errno == EINVAL) {
            // An invalid or cut-off sequence: one replacement character per bad byte, then go on.
            out.append(QChar(kReplacement));
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else if (errno != E2BIG) {
            break;
        }
    }
}

// Length of the leading run of ASCII bytes, eight bytes at a time where it can.
qsizetype asciiPrefix(const char* data, qsizetype n)
{
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (i < n && static_cast<unsigned char>(data[i]) < 0x80)
        ++i;
    return i;
}

QString decodeBytes(const char* data, qsizetype n)
{
    const qsizetype plain = asciiPrefix(data, n);
    if (plain == n)
        return QString::fromLatin1(data, n);
    QString out;
    out.reserve(n);
    out.append(QLatin1StringView(data, plain));
    qsizetype i = plain;
    while (i < n) {
        // ASCII bytes map to themselves in code page 932 (0x5C stays a backslash).
        qsizetype j = i;
        while (j < n && static_cast<unsigned char>(data[j]) < 0x80)
            ++j;
        if (j > i) {
            out.append(QLatin1StringView(data + i, j - i));
            i = j;
        }
        if (i >= n)
            break;
        // A run of non-ASCII bytes; a lead byte's trail may be ASCII, so take the byte after the run too.
        j = i;
        while (j < n && static_cast<unsigned char>(data[j]) >= 0x80)
            ++j;
        if (j < n)
            ++j;
        decodeRun(data + i, size_t(j - i), out);
        i = j;
    }
    return out;
}

} // namespace

QString decodeCp932(const QByteArray& bytes)
{
    return decodeBytes(bytes.constData(), bytes.size());
}

QByteArray encodeCp932(QStringView text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    iconv_t cd = encoder();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            out.append(char(c));
            continue;
        }
        // A surrogate pair travels as one character.
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            len = 2;
        char outBuf[8];
        char* outPtr = outBuf;
        size_t outLeft = sizeof outBuf;
        char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.data() + i));
        size_t inLeft = size_t(len) * sizeof(char16_t);
        bool ok = false;
        if (cd != iconv_t(-1)) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            ok = iconv(cd, &in, &inLeft, &outPtr, &outLeft) != size_t(-1) && inLeft == 0;
        }
        if (ok)
            out.append(outBuf, qsizetype(sizeof outBuf - outLeft));
        else
            out.append('?');
        i += len - 1;
    }
    return out;
}

namespace {

// Splits at CR LF, CR or LF in the bytes, then decodes line by line. Both line-end bytes are
// outside the trail-byte range of code page 932, so a line end can never cut a character.
QStringList splitAndDecode(const QByteArray& bytes)
{
    QStringList lines;
    const char* data = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    const char* nextCr = nullptr;
    const char* nextLf = nullptr;
    bool crSearched = false;
    bool lfSearched = false;
    while (start < n) {
        const char* from = data + start;
        const size_t left = size_t(n - start);
        if (!crSearched || (nextCr && nextCr < from)) {
            nextCr = static_cast<const char*>(std::memchr(from, '\r', left));
            crSearched = true;
        }
        if (!lfSearched || (nextLf && nextLf < from)) {
            nextLf = static_cast<const char*>(std::memchr(from, '\n', left));
            lfSearched = true;
        }
        const char* end = nextCr && (!nextLf || nextCr < nextLf) ? nextCr : nextLf;
        if (!end) {
            lines.append(decodeBytes(from, n - start));
            break;
        }
        lines.append(decodeBytes(from, end - from));
        start = end - data + 1;
        if (*end == '\r' && start < n && data[start] == '\n')
            ++start;
    }
    return lines;
}

} // namespace

TextFileLines readTextLines(const QString& path)
{
    TextFileLines result;
    if (path.isEmpty() || path.endsWith(u'/')) {
        result.failure = ReadFailure::NoFileName;
        return result;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        result.failure = ReadFailure::NotFound;
        return result;
    }
    if (info.isDir()) {
        result.failure = ReadFailure::IsDirectory;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.failure = ReadFailure::Unreadable;
        return result;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.failure = ReadFailure::Unreadable;
        return result;
    }
    result.lines = splitAndDecode(bytes);
    return result;
}

} // namespace tozelka
