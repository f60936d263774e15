// Code page 932 both ways. Decoding is held against one plain iconv pass over all the bytes (the
// decoder's ASCII shortcuts and its splitting into runs must not change a character); decoding
// what the encoder wrote gives back the decoded text with each bad byte's U+FFFD as "?"; and any
// UTF-16 text keeps its length in characters through encoding and decoding, every character
// coming back as itself, as "?" or as the character code page 932 writes for it.
//
// The first input byte chooses what the rest is: even, file bytes; odd, UTF-16LE text.

#include "fuzz_support.h"

#include "common/textfile.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

using namespace tozelka;
using namespace tozelka::fuzz;

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Code page 932 decoded by iconv in one pass; each byte iconv refuses (invalid, or a lead byte
// cut off by the end) is one U+FFFD and decoding goes on at the next byte.
QString referenceDecode(const QByteArray& bytes)
{
    static iconv_t cd = iconv_open("UTF-16LE", "CP932");
    FUZZ_CHECK(cd != iconv_t(-1));
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    QString out;
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    std::u16string buffer(size_t(bytes.size()) + 1, u'\0');
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(buffer.data());
        size_t outLeft = buffer.size() * sizeof(char16_t);
        const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(QStringView(buffer.data(), qsizetype((buffer.size() * sizeof(char16_t) - outLeft) / 2)));
        if (r != size_t(-1))
            break;
        FUZZ_CHECK(errno == EILSEQ || errno == EINVAL); // one byte never gives more than one unit
        out.append(QChar(kReplacement));
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// The code points of a UTF-16 text; a surrogate without its partner is one of them.
std::vector<char32_t> codePoints(QStringView text)
{
    std::vector<char32_t> out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void checkBytes(const QByteArray& bytes)
{
    const QString decoded = decodeCp932(bytes);
    const QString expected = referenceDecode(bytes);
    FUZZ_CHECK_MSG(decoded == expected, QStringLiteral("bytes %1\n  decoded  %2\n  expected %3")
                                            .arg(hexOf(bytes), codesOf(decoded), codesOf(expected)));
    // Every character takes one byte at least, and code page 932 has nothing beyond the BMP.
    FUZZ_CHECK(decoded.size() <= bytes.size());
    for (const QChar c : decoded)
        FUZZ_CHECK(!c.isSurrogate());

    // Written back and read again: the same text, with "?" where a byte was bad.
    QString questioned = decoded;
    questioned.replace(QChar(kReplacement), u'?');
    const QByteArray encoded = encodeCp932(decoded);
    const QString again = decodeCp932(encoded);
    FUZZ_CHECK_MSG(again == questioned, QStringLiteral("bytes %1\n  encoded %2\n  decoded  %3\n  again    %4")
                                            .arg(hexOf(bytes), hexOf(encoded), codesOf(decoded), codesOf(again)));
    // Text this program wrote is stable: writing it again gives the very same bytes.
    FUZZ_CHECK(encodeCp932(again) == encoded);
    // Bytes that came out of the encoder are always valid: no U+FFFD on reading them.
    FUZZ_CHECK(!again.contains(QChar(kReplacement)));
}

void checkText(const QString& text)
{
    const QByteArray encoded = encodeCp932(text);
    const QString decoded = decodeCp932(encoded);
    FUZZ_CHECK(!decoded.contains(QChar(kReplacement)));
    FUZZ_CHECK(encodeCp932(decoded) == encoded);

    const std::vector<char32_t> before = codePoints(text);
    const std::vector<char32_t> after = codePoints(decoded);
    FUZZ_CHECK_MSG(before.size() == after.size(),
                   QStringLiteral("text %1\n  encoded %2\n  decoded %3").arg(codesOf(text), hexOf(encoded), codesOf(decoded)));
    for (std::size_t k = 0; k < before.size(); ++k) {
        const char32_t b = before[k];
        const char32_t a = after[k];
        if (b < 0x80) {
            FUZZ_CHECK(a == b);
            continue;
        }
        if (a == b || a == u'?')
            continue;
        // Otherwise code page 932 holds the character under another code: it is that
        // character's own encoding that comes back. Only the yen sign and the overline come
        // back as ASCII (its backslash and tilde); nothing comes back as a lone surrogate.
        FUZZ_CHECK(a < 0x10000 && !QChar::isSurrogate(a));
        FUZZ_CHECK_MSG(a >= 0x80 || (b == 0x00A5 && a == u'\\') || (b == 0x203E && a == u'~'),
                       QString::asprintf("U+%04X came back as U+%04X", unsigned(b), unsigned(a)));
        FUZZ_CHECK(encodeCp932(QString::fromUcs4(&a, 1)) == encodeCp932(QString::fromUcs4(&b, 1)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const qsizetype restSize = qsizetype(size - 1);
    if ((data[0] & 1) == 0) {
        checkBytes(QByteArray(rest, restSize));
    } else {
        QString text(restSize / 2, Qt::Uninitialized);
        std::memcpy(text.data(), rest, std::size_t(restSize / 2) * 2);
        checkText(text);
        // The same units read as file bytes too: many are ASCII with a NUL, some are lead bytes.
        checkBytes(QByteArray(rest, restSize));
    }
    return 0;
}
