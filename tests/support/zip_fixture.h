#pragma once

// ZIP archives made inside a test, written with libzip itself (a test that includes this links it;
// the code under test reaches libzip only through its module), and an archive's declared sizes
// rewritten to make one that lies.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zip.h>

#include <optional>
#include <vector>

namespace tozelka::testing {

struct ZipMember {
    QByteArray name; // as stored; ending in '/' for a folder
    QByteArray bytes;
    bool stored = false; // kept uncompressed
    bool encrypted = false;
};

inline void writeZip(const QString& path, const std::vector<ZipMember>& members)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr) << error;
    for (const ZipMember& m : members) {
        if (m.name.endsWith('/')) {
            ASSERT_GE(zip_dir_add(zip, m.name.chopped(1).constData(), ZIP_FL_ENC_GUESS), 0);
            continue;
        }
        zip_source_t* source = zip_source_buffer(zip, m.bytes.constData(), zip_uint64_t(m.bytes.size()), 0);
        const zip_int64_t index = zip_file_add(zip, m.name.constData(), source, ZIP_FL_ENC_GUESS);
        ASSERT_GE(index, 0) << zip_strerror(zip);
        if (m.stored) {
            ASSERT_EQ(zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0), 0);
        }
        if (m.encrypted) {
            ASSERT_EQ(zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_AES_256, "secret"), 0);
        }
    }
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

// A ZIP written to a file and read back: what an archive inside another holds.
inline QByteArray zipBytes(const QTemporaryDir& dir, const std::vector<ZipMember>& members)
{
    static int made = 0;
    const QString path = dir.filePath(QStringLiteral("made-%1.zip").arg(++made));
    writeZip(path, members);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    return file.readAll();
}

// Rewrites what the archive `path` declares of its member `name`, in the local header and in the
// central directory alike: the uncompressed size, and the compressed size if given. The data stays.
inline void declare(const QString& path, const QByteArray& name, quint32 size, std::optional<quint32> compressed = {})
{
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << qPrintable(path);
    QByteArray zip = in.readAll();
    in.close();
    const auto put32 = [&zip](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    const auto get16 = [&zip](qsizetype at) { return int(quint8(zip[at])) | int(quint8(zip[at + 1])) << 8; };
    struct Header { QByteArray signature; int nameLength; int nameAt; int compressedAt; int sizeAt; };
    const Header headers[] = {{QByteArray("PK\x03\x04", 4), 26, 30, 18, 22},
                              {QByteArray("PK\x01\x02", 4), 28, 46, 20, 24}};
    int patched = 0;
    for (const Header& h : headers) {
        for (qsizetype at = zip.indexOf(h.signature); at >= 0; at = zip.indexOf(h.signature, at + 1)) {
            if (zip.mid(at + h.nameAt, get16(at + h.nameLength)) != name)
                continue;
            put32(at + h.sizeAt, size);
            if (compressed)
                put32(at + h.compressedAt, *compressed);
            ++patched;
        }
    }
    ASSERT_EQ(patched, 2) << name.constData();
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(zip);
}

} // namespace tozelka::testing
