#include "common/textfile.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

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

QString decodeCp932(QByteArrayView bytes) { return decodeBytes(bytes.data(), bytes.size()); }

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

ReadFailure openRegularFile(const QString& path, QFile& file)
{
    if (path.isEmpty() || path.endsWith(u'/'))
        return ReadFailure::NoFileName;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadFailure::NotFound : ReadFailure::Unreadable;
    if (S_ISDIR(info.st_mode))
        return ReadFailure::IsDirectory;
    if (!S_ISREG(info.st_mode))
        return ReadFailure::NotRegular;
    // O_NONBLOCK: should the name have become a FIFO since the check, open() must not wait for a
    // writer. It has no effect on the regular file we expect.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ReadFailure::Unreadable;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return ReadFailure::NotRegular;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return ReadFailure::Unreadable;
    }
    return ReadFailure::None;
}

ReadFailure readLines(QIODevice& device, const LineHandler& handler, qint64 maxBytes)
{
    constexpr qsizetype kChunk = 64 * 1024;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QByteArray line;            // the current line's kept bytes when it spans chunks
    bool lineOpen = false;      // a line has begun and not yet ended
    bool afterCr = false;       // the last byte seen was a CR: a following LF belongs to it
    qint64 total = 0;

    for (;;) {
        if (total >= maxBytes) {
            // Only a file that goes on past the limit is too large.
            char probe;
            const qint64 more = device.read(&probe, 1);
            if (more < 0)
                return ReadFailure::Unreadable;
            if (more == 0)
                break;
            return ReadFailure::TooLarge;
        }
        const qint64 n = device.read(chunk.data(), std::min<qint64>(kChunk, maxBytes - total));
        if (n < 0)
            return ReadFailure::Unreadable;
        if (n == 0)
            break;
        total += n;
        const char* p = chunk.constData();
        const char* const end = p + n;
        if (afterCr && *p == '\n')
            ++p;
        afterCr = false;
        while (p < end) {
            const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)));
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(cr ? cr - p : end - p)));
            const char* stop = lf ? lf : cr;
            if (!stop) {
                // The line goes on in the next chunk; keep no more of it than a line may hold.
                const qsizetype room = kMaxLineBytes - line.size();
                line.append(p, std::min<qsizetype>(room, end - p));
                lineOpen = true;
                break;
            }
            QByteArrayView whole;
            if (lineOpen) {
                line.append(p, std::min<qsizetype>(kMaxLineBytes - line.size(), stop - p));
                whole = line;
            } else {
                whole = QByteArrayView(p, std::min<qsizetype>(kMaxLineBytes, stop - p));
            }
            if (!handler(whole))
                return ReadFailure::None;
            line.clear();
            lineOpen = false;
            p = stop + 1;
            if (*stop == '\r') {
                if (p == end)
                    afterCr = true;
                else if (*p == '\n')
                    ++p;
            }
        }
    }
    if (lineOpen)
        handler(line);
    return ReadFailure::None;
}

ReadFailure readFileLines(const QString& path, const LineHandler& handler, qint64 maxBytes)
{
    QFile file;
    const ReadFailure opened = openRegularFile(path, file);
    if (opened != ReadFailure::None)
        return opened;
    return readLines(file, handler, maxBytes);
}

} // namespace tozelka
