/*
 * Opens a regular file, notes its size and modification time, and later copies its content into
 * memory, checking both against the open descriptor once the copy is done. Open must succeed
 * before Read, and OpenRead chains them. The object owns the descriptor until Close, a new Open, a
 * move or destruction.
 */
#include "cInputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace zopra {

namespace {

// The seconds are widened before the multiplication, so it runs in 64 bits; 2 s and 5 ns give
// 2000000005.
int64_t ModifiedNs(const struct stat& st) noexcept {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
}

const char* KindOf(mode_t mode) noexcept {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

cStatus CannotOpen(int Errno) {
    return {eError::CannotOpen, std::string(ErrorText(eError::CannotOpen)) + ": " + std::strerror(Errno)};
}

}  // namespace

cInputFile::~cInputFile() { Close(); }

cInputFile::cInputFile(cInputFile&& Other) noexcept { *this = std::move(Other); }

cInputFile& cInputFile::operator=(cInputFile&& Other) noexcept {
    if (this == &Other) return *this;
    // Releases this object's own descriptor before the other's number overwrites it.
    Close();
    fd_ = std::exchange(Other.fd_, -1);
    size_ = std::exchange(Other.size_, 0);
    modifiedNs_ = std::exchange(Other.modifiedNs_, 0);
    read_ = std::exchange(Other.read_, false);
    bytes_ = std::move(Other.bytes_);
    Other.bytes_.clear();
    return *this;
}

void cInputFile::Close() noexcept {
    bytes_ = {};
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    modifiedNs_ = 0;
    read_ = false;
}

cStatus cInputFile::Open(const std::filesystem::path& Path) {
    Close();
    // O_NONBLOCK: opening a FIFO must not wait for a writer (and a device
    // must not wait for a carrier); the descriptor is checked before any read.
    int fd = -1;
    do {
        fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        // ENOTDIR means that a part of the path before its end is not a folder, so nothing can
        // exist there.
        if (err == ENOENT || err == ENOTDIR) return eError::NoSuchFile;
        return CannotOpen(err);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return CannotOpen(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return cStatus(eError::NotRegular,
                       std::string(ErrorText(eError::NotRegular)) + " (" + KindOf(st.st_mode) + ")");
    }
    // Reads of a regular file never block; the flag goes so that whoever
    // reads through the descriptor sees the ordinary behaviour.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Members are set only after every check has passed, so a failed Open leaves the object
    // closed.
    fd_ = fd;
    size_ = st.st_size > 0 ? uint64_t(st.st_size) : 0;
    modifiedNs_ = ModifiedNs(st);
    return {};
}

cStatus cInputFile::Read() {
    if (fd_ < 0) return eError::NotOpen;
    if (read_) return {};
    // Stopping at half the range keeps size + 1 from wrapping to zero.
    if (size_ > uint64_t(std::numeric_limits<size_t>::max() / 2)) return eError::FileTooLarge;
    const size_t size = size_t(size_);
    try {
        // One byte more than expected, so that a file that grew shows.
        bytes_.resize(size + 1);
    } catch (const std::bad_alloc&) {
        bytes_ = {};
        return eError::OutOfMemory;
    }
    size_t got = 0;
    while (got < bytes_.size()) {
        // pread takes its offset from got and leaves the descriptor's file position alone. It may
        // return fewer bytes than asked, hence the loop.
        const ssize_t n = ::pread(fd_, bytes_.data() + got, bytes_.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            bytes_ = {};
            return cStatus(eError::ReadFailed, std::string(ErrorText(eError::ReadFailed)) + ": " + std::strerror(err));
        }
        if (n == 0) break;
        got += size_t(n);
    }
    struct stat st {};
    // With 100 bytes expected the buffer holds 101: a file that grew gives got = 101, one cut to
    // 60 gives 60. The time catches a rewrite of equal length.
    const bool same = got == size && ::fstat(fd_, &st) == 0 && uint64_t(st.st_size) == size_ &&
                      ModifiedNs(st) == modifiedNs_;
    if (!same) {
        bytes_ = {};
        return eError::ChangedWhileRead;
    }
    bytes_.resize(size);
    read_ = true;
    return {};
}

cStatus cInputFile::OpenRead(const std::filesystem::path& Path) {
    if (cStatus opened = Open(Path); !opened) return opened;
    return Read();
}

}  // namespace zopra
