// cInputFile: a file opened for reading that can never block its reader,
// with its whole content mapped into memory.
//
// Only regular files are taken: a FIFO, a device, a socket or a folder is
// refused ("not a regular file") without waiting for a writer or reading
// endless data. The check is made on the opened descriptor, so a name that
// is swapped for something else between check and open cannot slip through.
// The bytes are mapped read-only rather than copied, so that a large file
// costs no memory of the program's own (its pages are the file system's
// cache, dropped again under pressure).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zopra {

class cInputFile {
public:
    cInputFile() = default;
    ~cInputFile();
    cInputFile(const cInputFile&) = delete;
    cInputFile& operator=(const cInputFile&) = delete;
    cInputFile(cInputFile&& Other) noexcept;
    cInputFile& operator=(cInputFile&& Other) noexcept;

    // Opens Path for reading; false with Why set when it does not exist,
    // cannot be opened or is not a regular file. Opening again closes the
    // file opened before.
    bool Open(const std::filesystem::path& Path, std::string* Why = nullptr);
    // Makes Bytes() the file's content (its size as at Open); false with Why
    // set when that fails. Where the file system cannot map files, the
    // content is read into memory instead.
    bool Map(std::string* Why = nullptr);
    // Open and Map in one.
    bool OpenMapped(const std::filesystem::path& Path, std::string* Why = nullptr);
    void Close() noexcept;

    bool IsOpen() const noexcept { return fd_ >= 0; }
    // The open descriptor (blocking reads, closed on exec), -1 when closed.
    int Descriptor() const noexcept { return fd_; }
    // The file's size in bytes as at Open.
    uint64_t Size() const noexcept { return size_; }
    // The content after Map; empty before.
    std::span<const uint8_t> Bytes() const noexcept { return bytes_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    void* map_ = nullptr;  // the mapping, or nullptr
    std::vector<uint8_t> copy_;  // the content when it could not be mapped
    std::span<const uint8_t> bytes_;
};

}  // namespace zopra
