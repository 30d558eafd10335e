#include "cInputFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace zopra {

namespace {

bool Fail(std::string* Why, const std::string& what) {
    if (Why) *Why = what;
    return false;
}

const char* KindOf(mode_t mode) noexcept {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

}  // namespace

cInputFile::~cInputFile() { Close(); }

cInputFile::cInputFile(cInputFile&& Other) noexcept { *this = std::move(Other); }

cInputFile& cInputFile::operator=(cInputFile&& Other) noexcept {
    if (this == &Other) return *this;
    Close();
    fd_ = std::exchange(Other.fd_, -1);
    size_ = std::exchange(Other.size_, 0);
    map_ = std::exchange(Other.map_, nullptr);
    copy_ = std::move(Other.copy_);
    Other.copy_.clear();
    // A copied content moves with its vector: the span stays valid.
    bytes_ = std::exchange(Other.bytes_, {});
    return *this;
}

void cInputFile::Close() noexcept {
    if (map_) ::munmap(map_, size_t(size_));
    map_ = nullptr;
    copy_ = {};
    bytes_ = {};
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

bool cInputFile::Open(const std::filesystem::path& Path, std::string* Why) {
    Close();
    // O_NONBLOCK: opening a FIFO must not wait for a writer (and a device
    // must not wait for a carrier); the descriptor is checked before any read.
    int fd = -1;
    do {
        fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return Fail(Why, "no such file");
        return Fail(Why, std::string("cannot open the file: ") + std::strerror(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail(Why, std::string("cannot open the file: ") + std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(Why, std::string("not a regular file (") + KindOf(st.st_mode) + ")");
    }
    // Reads of a regular file never block; the flag goes so that whoever
    // reads through the descriptor sees the ordinary behaviour.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    size_ = st.st_size > 0 ? uint64_t(st.st_size) : 0;
    return true;
}

bool cInputFile::Map(std::string* Why) {
    if (fd_ < 0) return Fail(Why, "no file is open");
    if (map_ || !copy_.empty() || size_ == 0) return true;
    if (size_ > uint64_t(std::numeric_limits<size_t>::max() / 2)) return Fail(Why, "the file is too large");
    const size_t size = size_t(size_);
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (p != MAP_FAILED) {
        map_ = p;
        // Files are read front to back: pages may go soon after their use.
        ::madvise(p, size, MADV_SEQUENTIAL);
        bytes_ = {static_cast<const uint8_t*>(p), size};
        return true;
    }
    // Some file systems cannot map files: read the content instead, no
    // further than the size found at Open.
    try {
        copy_.resize(size);
    } catch (const std::bad_alloc&) {
        copy_ = {};
        return Fail(Why, "out of memory");
    }
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd_, copy_.data() + got, size - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            copy_ = {};
            return Fail(Why, std::string("read error: ") + std::strerror(err));
        }
        if (n == 0) break;  // the file got shorter meanwhile
        got += size_t(n);
    }
    copy_.resize(got);
    size_ = got;
    bytes_ = copy_;
    return true;
}

bool cInputFile::OpenMapped(const std::filesystem::path& Path, std::string* Why) {
    return Open(Path, Why) && Map(Why);
}

}  // namespace zopra
