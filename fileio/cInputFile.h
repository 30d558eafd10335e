// cInputFile: a file opened for reading that can never block its reader,
// with its whole content read into memory.
//
// Only regular files are taken: a FIFO, a device, a socket or a folder is
// refused ("not a regular file") without waiting for a writer or reading
// endless data. The check is made on the opened descriptor, so a name that
// is swapped for something else between check and open cannot slip through.
// The bytes are copied into memory rather than mapped: another program may
// shorten the file at any time, and a mapping would then end this process
// with SIGBUS at the next touch of a page past the new end. A file that
// changes while it is read is reported as such.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cError.h"

namespace zopra {

class cInputFile {
public:
    cInputFile() = default;
    ~cInputFile();
    cInputFile(const cInputFile&) = delete;
    cInputFile& operator=(const cInputFile&) = delete;
    cInputFile(cInputFile&& Other) noexcept;
    cInputFile& operator=(cInputFile&& Other) noexcept;

    // Opens Path for reading; fails when it does not exist (NoSuchFile),
    // cannot be opened (CannotOpen) or is not a regular file (NotRegular).
    // Opening again closes the file opened before.
    cStatus Open(const std::filesystem::path& Path);
    // Makes Bytes() the file's content. A file whose size or modification
    // time differs after the read from what Open found was changed by
    // another program meanwhile: ChangedWhileRead.
    cStatus Read();
    // Open and Read in one.
    cStatus OpenRead(const std::filesystem::path& Path);
    void Close() noexcept;

    bool IsOpen() const noexcept { return fd_ >= 0; }
    // The open descriptor (blocking reads, closed on exec), -1 when closed.
    int Descriptor() const noexcept { return fd_; }
    // The file's size in bytes as at Open.
    uint64_t Size() const noexcept { return size_; }
    // The content after Read; empty before.
    std::span<const uint8_t> Bytes() const noexcept { return bytes_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    int64_t modifiedNs_ = 0;  // the modification time as at Open
    bool read_ = false;
    std::vector<uint8_t> bytes_;
};

}  // namespace zopra
