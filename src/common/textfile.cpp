#include "common/textfile.h"

#include "common/paths.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tozelka {

Cp932Codec::Cp932Codec() = default;

Cp932Codec::~Cp932Codec()
{
    if (m_decoder != kClosed)
        iconv_close(m_decoder);
    if (m_encoder != kClosed)
        iconv_close(m_encoder);
}

// Each direction is opened when first needed: most files are only read, or only written.
iconv_t Cp932Codec::decoder()
{
    if (m_decoder == kClosed)
        m_decoder = iconv_open("UTF-16LE", "CP932");
    return m_decoder;
}

iconv_t Cp932Codec::encoder()
{
    if (m_encoder == kClosed)
        m_encoder = iconv_open("CP932", "UTF-16LE");
    return m_encoder;
}

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The end of the run of ASCII bytes that starts at `from`, eight bytes at a time where it can: a
// sheet line is 1,009 ASCII bytes, and decoding is most of reading a sheet.
qsizetype asciiRunEnd(const char* data, qsizetype from, qsizetype n)
{
    qsizetype i = from;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (i < n && isAscii(data[i]))
        ++i;
    return i;
}

} // namespace

void Cp932Codec::decodeRun(const char* data, size_t size, QString& out)
{
    const iconv_t cd = decoder();
    if (cd == kClosed) {
        out.append(QString(qsizetype(size), QChar(kReplacement)));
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

QString Cp932Codec::decode(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    const char* data = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        // ASCII bytes are themselves in code page 932 (0x5C stays a backslash) and need no converter.
        qsizetype j = asciiRunEnd(data, i, n);
        out.append(QLatin1StringView(data + i, j - i));
        if (j >= n)
            break;
        // A run of other bytes; a lead byte's trail may be ASCII, so the byte after the run goes too.
        i = j;
        while (j < n && !isAscii(data[j]))
            ++j;
        if (j < n)
            ++j;
        decodeRun(data + i, size_t(j - i), out);
        i = j;
    }
    return out;
}

QByteArray Cp932Codec::encode(QStringView text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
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
        if (const iconv_t cd = encoder(); cd != kClosed) {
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

QString decodeCp932(QByteArrayView bytes) { return Cp932Codec().decode(bytes); }

QByteArray encodeCp932(QStringView text) { return Cp932Codec().encode(text); }

ReadFailure openRegularFile(const QString& path, QFile& file)
{
    if (path.isEmpty() || path.endsWith(u'/'))
        return ReadFailure::NoFileName;
    const QByteArray name = localPath(path);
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
