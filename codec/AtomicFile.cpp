#include "AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>
#include <vector>

namespace zopra {

namespace fs = std::filesystem;

namespace {

bool Fail(std::string* why, eWriteError* error, eWriteError kind, const std::string& what) {
    if (why) *why = what;
    if (error) *error = kind;
    return false;
}

std::string Errno(int e) { return std::strerror(e); }

cFileStamp StampFrom(const struct stat& st) {
    cFileStamp s;
    s.Device = uint64_t(st.st_dev);
    s.Inode = uint64_t(st.st_ino);
    s.Size = uint64_t(st.st_size);
    s.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
    s.Mode = uint32_t(st.st_mode & 07777);
    s.Links = uint64_t(st.st_nlink);
    s.Owner = uint32_t(st.st_uid);
    s.Group = uint32_t(st.st_gid);
    s.Regular = S_ISREG(st.st_mode);
    return s;
}

// ---- Temporary files that a signal must not leave behind ----
//
// Signals are delivered to the whole process, so the list of temporary
// files under way is the process's too. The handler may only read it: each
// slot is claimed (state 2) while its name is copied in, and listed (state
// 1) only once the name is complete.
constexpr size_t kTempSlots = 64;
struct TempSlot {
    std::atomic<int> state{0};
    char path[4096]{};
};
TempSlot g_tempSlots[kTempSlots];
static_assert(std::atomic<int>::is_always_lock_free);

int ListTemporary(const fs::path& p) {
    const std::string& s = p.native();
    if (s.size() >= sizeof(TempSlot::path)) return -1;
    for (size_t i = 0; i < kTempSlots; ++i) {
        int expected = 0;
        if (!g_tempSlots[i].state.compare_exchange_strong(expected, 2)) continue;
        std::memcpy(g_tempSlots[i].path, s.c_str(), s.size() + 1);
        g_tempSlots[i].state.store(1);
        return int(i);
    }
    return -1;  // more writes at once than slots: this one goes unlisted
}

void UnlistTemporary(int slot) {
    if (slot >= 0) g_tempSlots[size_t(slot)].state.store(0);
}

extern "C" void RemoveTemporariesAndDie(int sig) {
    for (auto& slot : g_tempSlots)
        if (slot.state.load() == 1) ::unlink(slot.path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The temporary file of one write: listed for the signal handler while it
// exists, removed unless it was renamed into place.
class TempFile {
public:
    TempFile() = default;
    ~TempFile() { Discard(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates a new file with a short random name in Dir (short, so that
    // the name fits the file system's limit whatever the target's name).
    bool Create(const fs::path& Dir, mode_t Mode, std::string& Why) {
        static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        std::random_device rd;
        std::uniform_int_distribution<int> pick(0, 35);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = ".zopra-";
            for (int i = 0; i < 10; ++i) name += kDigits[pick(rd)];
            name += ".tmp";
            path_ = Dir / name;
            slot_ = ListTemporary(path_);
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, Mode);
            if (fd_ >= 0) return true;
            const int e = errno;
            UnlistTemporary(slot_);
            slot_ = -1;
            if (e != EEXIST) {
                Why = "cannot create a file in " + Dir.string() + ": " + Errno(e);
                path_.clear();
                return false;
            }
        }
        path_.clear();
        Why = "cannot create a temporary file in " + Dir.string();
        return false;
    }
    int Fd() const noexcept { return fd_; }
    const fs::path& Path() const noexcept { return path_; }
    // Closes the file; false (with errno kept) when the close reports a
    // failed write.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    // The file now has its final name.
    void Renamed() {
        UnlistTemporary(slot_);
        slot_ = -1;
        path_.clear();
    }
    void Discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!path_.empty()) ::unlink(path_.c_str());
        path_.clear();
        UnlistTemporary(slot_);
        slot_ = -1;
    }

private:
    fs::path path_;
    int fd_ = -1;
    int slot_ = -1;
};

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Copies every extended attribute of From (ACLs and security labels
// included) onto the open file To.
bool CopyAttributes(const fs::path& From, int To, std::string& Why) {
    std::vector<char> names;
    for (;;) {
        const ssize_t n = ::listxattr(From.c_str(), nullptr, 0);
        if (n < 0) {
            if (errno == ENOTSUP) return true;  // the file system keeps none
            Why = "cannot list the extended attributes of " + From.string() + ": " + Errno(errno);
            return false;
        }
        names.resize(size_t(n));
        const ssize_t got = ::listxattr(From.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(size_t(got));
            break;
        }
        if (errno != ERANGE) {
            Why = "cannot list the extended attributes of " + From.string() + ": " + Errno(errno);
            return false;
        }
    }
    std::vector<char> value;
    for (size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        ssize_t n = -1;
        for (;;) {
            n = ::getxattr(From.c_str(), name, nullptr, 0);
            if (n < 0) break;
            value.resize(size_t(n));
            n = ::getxattr(From.c_str(), name, value.data(), value.size());
            if (n >= 0 || errno != ERANGE) break;
        }
        if (n < 0) {
            if (errno == ENODATA) continue;  // removed meanwhile
            Why = std::string("cannot read the extended attribute ") + name + " of " + From.string() + ": " + Errno(errno);
            return false;
        }
        if (::fsetxattr(To, name, value.data(), size_t(n), 0) != 0) {
            Why = std::string("cannot keep the extended attribute ") + name + ": " + Errno(errno);
            return false;
        }
    }
    return true;
}

bool SyncFolder(const fs::path& Dir, std::string& Why) {
    const int fd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        Why = "cannot flush the folder " + Dir.string() + ": " + Errno(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace

bool StampOf(const fs::path& Path, cFileStamp& Stamp, std::string* Why) {
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0) {
        if (Why) *Why = Errno(errno);
        return false;
    }
    Stamp = StampFrom(st);
    return true;
}

bool WriteFileAtomic(const fs::path& Target, std::span<const uint8_t> Bytes, std::string* Why,
                     const cWriteOptions& Options, eWriteError* Error) {
    using enum eWriteError;
    if (Error) *Error = None;
    std::error_code ec;
    fs::path target = Target;
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (ec) return Fail(Why, Error, Other, "cannot follow the link " + target.string() + ": " + ec.message());
        target = resolved;
    }
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    struct stat st {};
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return Fail(Why, Error, Other, "cannot examine " + target.string() + ": " + Errno(errno));
    if (exists && S_ISDIR(st.st_mode)) return Fail(Why, Error, NotRegular, target.string() + " is a folder");
    if (exists && !S_ISREG(st.st_mode))
        return Fail(Why, Error, NotRegular, target.string() + " is not a regular file");
    if (exists && Options.NoReplace) return Fail(Why, Error, Exists, target.string() + " exists");
    if (Options.Expected && (!exists || !StampFrom(st).SameContentsAs(*Options.Expected)))
        return Fail(Why, Error, Changed, target.string() + " changed since it was read");

    // The final permissions from the start, so that the contents are never
    // readable by more users than the file's are (the umask may narrow them
    // further until the fchmod below).
    const mode_t mode = exists ? mode_t(st.st_mode & 07777)
                               : mode_t(Options.NewFileMode ? *Options.NewFileMode & 07777 : 0666);
    TempFile tmp;
    std::string why;
    if (!tmp.Create(dir, mode & 0777, why)) return Fail(Why, Error, Other, why);

    if (!WriteAll(tmp.Fd(), Bytes))
        return Fail(Why, Error, Other, "cannot write " + target.string() + ": " + Errno(errno));
    if (exists) {
        struct stat mine {};
        if (::fstat(tmp.Fd(), &mine) != 0)
            return Fail(Why, Error, Other, "cannot examine " + tmp.Path().string() + ": " + Errno(errno));
        if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) && ::fchown(tmp.Fd(), st.st_uid, st.st_gid) != 0)
            return Fail(Why, Error, Other, "cannot keep the owner and group of " + target.string() + ": " + Errno(errno));
        if (!CopyAttributes(target, tmp.Fd(), why)) return Fail(Why, Error, Other, why);
    }
    // After the owner: changing the owner clears the set-id bits.
    if ((exists || Options.NewFileMode) && ::fchmod(tmp.Fd(), mode) != 0)
        return Fail(Why, Error, Other, "cannot set the permissions of " + target.string() + ": " + Errno(errno));
    if (::fsync(tmp.Fd()) != 0)
        return Fail(Why, Error, Other, "cannot write " + target.string() + ": " + Errno(errno));
    if (!tmp.Close()) return Fail(Why, Error, Other, "cannot write " + target.string() + ": " + Errno(errno));

    // The last look before the rename: the file may have been replaced or
    // rewritten by another program while this one worked.
    if (Options.Expected) {
        struct stat now {};
        if (::lstat(target.c_str(), &now) != 0 || !StampFrom(now).SameContentsAs(*Options.Expected))
            return Fail(Why, Error, Changed, target.string() + " changed since it was read");
    }
    if (Options.NoReplace) {
        if (::renameat2(AT_FDCWD, tmp.Path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            int e = errno;
            if (e == EINVAL || e == ENOSYS) {
                // A file system without the no-replace rename: a hard link
                // refuses an existing name just as well.
                e = ::link(tmp.Path().c_str(), target.c_str()) == 0 ? 0 : errno;
            }
            if (e == EEXIST) return Fail(Why, Error, Exists, target.string() + " exists");
            if (e != 0) return Fail(Why, Error, Other, "cannot write " + target.string() + ": " + Errno(e));
            // Linked: the temporary name goes with tmp.
        } else {
            tmp.Renamed();
        }
    } else {
        if (::rename(tmp.Path().c_str(), target.c_str()) != 0)
            return Fail(Why, Error, Other, "cannot replace " + target.string() + ": " + Errno(errno));
        tmp.Renamed();
    }
    tmp.Discard();
    if (!SyncFolder(dir, why)) return Fail(Why, Error, Other, why);
    return true;
}

void RemoveTemporaryFilesOnSignals() {
    struct sigaction sa {};
    sa.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old {};
        // A signal the caller's parent chose to ignore stays ignored.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace zopra
