#include "common/paths.h"

#include "common/textfile.h"

namespace tozelka {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isEscape(QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; }

// The length of the valid UTF-8 sequence at the start of `bytes`, 0 when there is none: no
// overlong forms, no surrogates (which would read back as escapes), nothing past U+10FFFF.
int utf8Sequence(QByteArrayView bytes)
{
    const auto b = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const auto continuation = [&](qsizetype i) { return i < bytes.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char lead = b(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        if ((lead == 0xE0 && b(1) < 0xA0) || (lead == 0xED && b(1) >= 0xA0))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        if ((lead == 0xF0 && b(1) < 0x90) || (lead == 0xF4 && b(1) >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

// Whether path[i] stands for a byte: a low surrogate after a high one is half of a character.
bool isEscapeAt(QStringView path, qsizetype i)
{
    return isEscape(path[i]) && (i == 0 || !path[i - 1].isHighSurrogate());
}

// One part of a path for a person: its own bytes read as code page 932 when they are not UTF-8.
QString displayPart(QStringView part)
{
    for (qsizetype i = 0; i < part.size(); ++i)
        if (isEscapeAt(part, i))
            return decodeCp932(localPath(part));
    return part.toString();
}

} // namespace

QString pathFromLocal(QByteArrayView bytes)
{
    QString path;
    qsizetype from = 0; // the start of the valid text not yet converted
    qsizetype at = 0;
    while (at < bytes.size()) {
        const int length = utf8Sequence(bytes.sliced(at));
        if (length > 0) {
            at += length;
            continue;
        }
        path += QString::fromUtf8(bytes.sliced(from, at - from));
        path += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[at])));
        from = ++at;
    }
    path += QString::fromUtf8(bytes.sliced(from));
    return path;
}

QByteArray localPath(QStringView path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype from = 0; // the start of the text not yet converted
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isEscapeAt(path, i))
            continue;
        bytes += path.sliced(from, i - from).toUtf8();
        bytes += char(path[i].unicode() - kEscapeBase);
        from = i + 1;
    }
    bytes += path.sliced(from).toUtf8();
    return bytes;
}

QString displayPath(const QString& path)
{
    // The parts end at each "/" and after each archive's ".zip:" (a member's name after it is
    // already text: its archive's own, decoded when listed).
    QString shown;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        qsizetype end = -1;
        if (i == path.size() || path[i] == u'/')
            end = i;
        else if (path[i] == u':' && QStringView(path).first(i).endsWith(u".zip", Qt::CaseInsensitive))
            end = i;
        if (end < 0)
            continue;
        shown += displayPart(QStringView(path).sliced(start, end - start));
        if (end < path.size())
            shown += path[end];
        start = end + 1;
    }
    return shown;
}

} // namespace tozelka
