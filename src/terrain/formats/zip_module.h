#pragma once

// The interface of the libzip module (terrain/zip/), the one place libzip is called from. GSI hands
// out its elevation models as ZIP archives, one per mesh, and bulk downloads put those archives in
// another; the core opens the module when it first meets an archive (tile_inputs.cpp) and reads the
// members from it, each straight from the archive, never extracted to disk.
//
// libzip brings OpenSSL's libcrypto and more with it: only the module is linked to it, so a command
// that reads no archive never loads them.

#include "terrain/tile_failure.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tozelka {

inline constexpr char kZipModuleFile[] = "libtozelka_zip.so";

// Why an archive or a member could not be opened: the failure (Unreadable, NotRegular, NotZip) and
// libzip's or the system's own words.
struct ZipFailure {
    TileFailure failure = TileFailure::Unreadable;
    std::string detail;
};

// One member as the archive's central directory declares it. The sizes are what the archive says,
// not what reading the member will give: a damaged or hostile archive may lie.
struct ZipEntry {
    std::string name;                // the stored bytes, not decoded: UTF-8 or the writer's code page
    std::uint64_t size = 0;          // uncompressed
    std::uint64_t compressedSize = 0;
    bool directory = false;
    // Why libzip cannot read the member (a compression method it does not have, encryption), in its
    // own words; empty when it can.
    std::string unreadable;
};

// One member open for reading from the start to the end, on one thread at a time.
class ZipMemberReader {
public:
    virtual ~ZipMemberReader() = default;
    // Up to `maxSize` bytes into `buffer`: their number, 0 at the end of the member, or -1 on a
    // failure (a damaged stream, a checksum that does not match at the end), told by errorText().
    virtual std::int64_t read(char* buffer, std::int64_t maxSize) = 0;
    virtual std::string errorText() const = 0;
};

// An archive, its members listed once. A libzip archive handle serves one reader at a time, so each
// reader gets a handle no other reader is using: open() may be called from any number of threads
// at once, and the readers used side by side. A reader keeps its archive alive.
class ZipArchive {
public:
    virtual ~ZipArchive() = default;
    virtual const std::vector<ZipEntry>& entries() const = 0;
    // The member entries()[index]; null, with the failure, when it cannot be opened (or the archive
    // file has been replaced since it was listed).
    virtual std::unique_ptr<ZipMemberReader> open(std::size_t index, ZipFailure& failure) = 0;
};

class ZipModule {
public:
    // The archive in the file `path` (a regular file: a FIFO or a device is refused without waiting
    // on it). Null, with the failure, when it cannot be read or is not a ZIP archive.
    virtual std::shared_ptr<ZipArchive> openFile(const std::string& path, ZipFailure& failure) = 0;
    // The archive in `bytes` (a ZIP read out of another), which the archive shares and keeps.
    virtual std::shared_ptr<ZipArchive> openBytes(std::shared_ptr<const std::vector<char>> bytes,
                                                  ZipFailure& failure) = 0;

protected:
    ~ZipModule() = default;
};

} // namespace tozelka
