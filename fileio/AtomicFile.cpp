#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

namespace zopra {

namespace fs = std::filesystem;

namespace {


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
// exists, removed unless it was renamed into place, and locked (flock) for
// as long as it exists so that another run knows it is not left over.
class TempFile {
public:
    static constexpr const char* kPrefix = ".zopra-";
    static constexpr const char* kSuffix = ".tmp";
    static constexpr size_t kRandomChars = 10;

    TempFile() = default;
    ~TempFile() { Discard(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates a new file with a short random name in the folder DirFd (at
    // path Dir), short so that the name fits the file system's limit
    // whatever the target's name.
    cStatus Create(int DirFd, const fs::path& Dir, mode_t Mode) {
        static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        std::random_device rd;
        std::uniform_int_distribution<int> pick(0, 35);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = kPrefix;
            for (size_t i = 0; i < kRandomChars; ++i) name += kDigits[pick(rd)];
            name += kSuffix;
            dirFd_ = DirFd;
            name_ = name;
            path_ = Dir / name;
            slot_ = ListTemporary(path_);
            fd_ = ::openat(DirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, Mode);
            if (fd_ >= 0) {
                // The lock lives on a second descriptor of the same open
                // file, which stays open after the data is closed, until the
                // file is renamed or removed.
                lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
                if (lockFd_ < 0) {
                    const int e = errno;
                    Discard();
                    return cStatus(eError::WriteFailed, "cannot create a file in " + Dir.string() + ": " + Errno(e));
                }
                // Another run sweeping the folder may take the new file
                // for a leftover in the moment before it is locked (file
                // times lag the clock a little, so it may look older than
                // that run): it then holds the file's lock, or has removed
                // it already. The file is kept only when it is locked here
                // and still has its name; otherwise another name is tried.
                struct stat mine {}, there {};
                if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd_, &mine) == 0 &&
                    ::fstatat(DirFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_ino == mine.st_ino &&
                    there.st_dev == mine.st_dev)
                    return {};
                // The name is this write's alone (it was created new): it
                // goes, unless the sweep took it or it now names another file.
                if (::fstat(fd_, &mine) == 0 && ::fstatat(DirFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                    there.st_ino == mine.st_ino && there.st_dev == mine.st_dev)
                    ::unlinkat(DirFd, name.c_str(), 0);
                name_.clear();
                Discard();
                continue;
            }
            const int e = errno;
            UnlistTemporary(slot_);
            slot_ = -1;
            name_.clear();
            path_.clear();
            if (e != EEXIST)
                return cStatus(eError::WriteFailed, "cannot create a file in " + Dir.string() + ": " + Errno(e));
        }
        return cStatus(eError::WriteFailed, "cannot create a temporary file in " + Dir.string());
    }
    int Fd() const noexcept { return fd_; }
    const std::string& Name() const noexcept { return name_; }
    const fs::path& Path() const noexcept { return path_; }
    // Closes the file's data descriptor; false (with errno kept) when the
    // close reports a failed write.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    // The file now has its final name.
    void Renamed() {
        UnlistTemporary(slot_);
        slot_ = -1;
        name_.clear();
        path_.clear();
        Unlock();
    }
    void Discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!name_.empty()) ::unlinkat(dirFd_, name_.c_str(), 0);
        name_.clear();
        path_.clear();
        UnlistTemporary(slot_);
        slot_ = -1;
        Unlock();
    }

private:
    void Unlock() {
        if (lockFd_ >= 0) ::close(lockFd_);
        lockFd_ = -1;
    }

    int dirFd_ = AT_FDCWD;
    std::string name_;
    fs::path path_;
    int fd_ = -1;
    int lockFd_ = -1;
    int slot_ = -1;
};

// A descriptor closed when it goes out of scope.
class cFd {
public:
    explicit cFd(int Fd = -1) noexcept : fd_(Fd) {}
    ~cFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    cFd(const cFd&) = delete;
    cFd& operator=(const cFd&) = delete;
    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }

private:
    int fd_;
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

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The names of the extended attributes of the open file Fd; false with
// errno set when they cannot be listed (ENOTSUP: the file system keeps none).
bool ListAttributes(int Fd, std::vector<std::string>& Names) {
    Names.clear();
    std::vector<char> list;
    for (;;) {
        const ssize_t n = ::flistxattr(Fd, nullptr, 0);
        if (n < 0) return false;
        if (n == 0) return true;  // none, the usual case
        list.resize(size_t(n));
        const ssize_t got = ::flistxattr(Fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(size_t(got));
            break;
        }
        if (errno != ERANGE) return false;
    }
    for (size_t at = 0; at < list.size();) {
        const char* name = list.data() + at;
        const size_t len = std::strlen(name);
        if (len > 0) Names.emplace_back(name, len);
        at += len + 1;
    }
    return true;
}

// The value of one attribute; false with errno set when it cannot be read.
bool ReadAttribute(int Fd, const std::string& Name, std::vector<char>& Value) {
    for (;;) {
        ssize_t n = ::fgetxattr(Fd, Name.c_str(), nullptr, 0);
        if (n < 0) return false;
        Value.resize(size_t(n));
        n = ::fgetxattr(Fd, Name.c_str(), Value.data(), Value.size());
        if (n >= 0) {
            Value.resize(size_t(n));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

// Gives the open file To exactly the extended attributes of From (ACLs
// and security labels included), removing those it got from its folder.
// Strict (a file being replaced): any attribute that cannot be kept fails.
// Otherwise (a new copy) an ACL that cannot be kept sets AclLost and any
// other attribute that cannot be kept adds a note, and the copy goes on.
cStatus CopyAttributes(int From, const fs::path& FromPath, int To, bool Strict, bool& AclLost,
                       std::vector<std::string>& Notes) {
    std::vector<std::string> names;
    if (!ListAttributes(From, names)) {
        if (errno == ENOTSUP) {
            names.clear();  // the file system keeps none
        } else {
            return cStatus(eError::WriteFailed,
                           "cannot list the extended attributes of " + FromPath.string() + ": " + Errno(errno));
        }
    }
    std::vector<char> value;
    for (const std::string& name : names) {
        if (!ReadAttribute(From, name, value)) {
            if (errno == ENODATA) continue;  // removed meanwhile
            return cStatus(eError::WriteFailed, "cannot read the extended attribute " + name + " of " +
                                                    FromPath.string() + ": " + Errno(errno));
        }
        if (::fsetxattr(To, name.c_str(), value.data(), value.size(), 0) == 0) continue;
        const int e = errno;
        if (Strict) return cStatus(eError::WriteFailed, "cannot keep the extended attribute " + name + ": " + Errno(e));
        if (name == kAccessAcl)
            AclLost = true;
        else
            Notes.push_back("the extended attribute " + name + " was not kept: " + Errno(e));
    }
    // What the new file got on its own: a folder's default ACL becomes its
    // access ACL, which may let in users the original never let in.
    std::vector<std::string> own;
    if (!ListAttributes(To, own)) return {};  // none to remove
    const std::set<std::string> wanted(names.begin(), names.end());
    for (const std::string& name : own) {
        if (wanted.count(name) || ::fremovexattr(To, name.c_str()) == 0) continue;
        // Security labels are the system's to set; only an ACL widens access.
        if (name == kAccessAcl)
            return cStatus(eError::WriteFailed, "cannot remove the ACL the folder gives new files: " + Errno(errno));
    }
    return {};
}

int64_t ModifiedNs(const struct stat& st) noexcept {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
}

}  // namespace

bool HoldsBytes(int Fd, std::span<const uint8_t> Bytes) {
    struct stat st {};
    if (::fstat(Fd, &st) != 0 || uint64_t(st.st_size) != Bytes.size()) return false;
    std::vector<uint8_t> chunk(size_t(1) << 16);
    size_t at = 0;
    while (at < Bytes.size()) {
        const size_t want = std::min(chunk.size(), Bytes.size() - at);
        const ssize_t n = ::pread(Fd, chunk.data(), want, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (std::memcmp(chunk.data(), Bytes.data() + at, size_t(n)) != 0) return false;
        at += size_t(n);
    }
    // Nothing past the end either.
    uint8_t extra = 0;
    return ::pread(Fd, &extra, 1, off_t(at)) == 0;
}

namespace {

// The error of a stat that failed with e.
cError StatError(int e) {
    return {e == ENOENT || e == ENOTDIR ? eError::NoSuchFile : eError::CannotOpen, Errno(e)};
}

}  // namespace

cStatus StampOf(const fs::path& Path, cFileStamp& Stamp) {
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0) return StatError(errno);
    Stamp = StampFrom(st);
    return {};
}

cStatus StampOf(int Descriptor, cFileStamp& Stamp) {
    struct stat st {};
    if (::fstat(Descriptor, &st) != 0) return StatError(errno);
    Stamp = StampFrom(st);
    return {};
}

cStatus WriteFileAtomic(const fs::path& Target, std::span<const uint8_t> Bytes, const cWriteOptions& Options,
                        cWriteNote* Note) {
    using enum eError;
    if (Note) *Note = {};
    std::error_code ec;
    fs::path target = Target;
    if (Options.FollowLink && fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (ec) return cStatus(WriteFailed, "cannot follow the link " + target.string() + ": " + ec.message());
        target = resolved;
    }
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        return cStatus(NotRegular, target.string() + " is a folder");

    // Everything below happens in this folder, by name, so that the folder
    // cannot be swapped between the checks and the rename.
    const cFd dirFd(Options.FolderFd >= 0         ? ::fcntl(Options.FolderFd, F_DUPFD_CLOEXEC, 0)
                    : Options.NoLinksBelow.empty() ? ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                                   : OpenFolderBelow(Options.NoLinksBelow, dir));
    if (!dirFd.Valid()) {
        const int e = errno;
        if (e == ELOOP || e == ENOTDIR)
            return cStatus(WriteFailed, "the folder " + dir.string() + " is a symbolic link or no folder");
        return cStatus(WriteFailed, "cannot open the folder " + dir.string() + ": " + Errno(e));
    }

    struct stat st {};
    const bool exists = ::fstatat(dirFd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return cStatus(WriteFailed, "cannot examine " + target.string() + ": " + Errno(errno));
    if (exists && S_ISLNK(st.st_mode)) return TargetIsLink;
    if (exists && S_ISDIR(st.st_mode)) return cStatus(NotRegular, target.string() + " is a folder");
    if (exists && !S_ISREG(st.st_mode))
        return cStatus(NotRegular, target.string() + " is not a regular file");
    if (exists && Options.NoReplace) return cStatus(Exists, target.string() + " exists");
    if (Options.Expected && (!exists || !StampFrom(st).SameContentsAs(*Options.Expected)))
        return cStatus(Changed, target.string() + " changed since it was read");
    if (exists && Options.RefuseReadOnly && (st.st_mode & S_IWUSR) == 0) return ReadOnly;
    if (exists && Options.RefuseHardLinks && st.st_nlink > 1)
        return HardLinks;

    // The final permissions from the start, so that the contents are never
    // readable by more users than the file's are (the umask may narrow them
    // further until the fchmod below).
    mode_t mode = exists ? mode_t(st.st_mode & 07777)
                         : mode_t(Options.NewFileMode ? *Options.NewFileMode & 07777 : 0666);
    TempFile tmp;
    if (cStatus created = tmp.Create(dirFd.Get(), dir, mode & 0777); !created) return created;

    if (!WriteAll(tmp.Fd(), Bytes))
        return cStatus(WriteFailed, "cannot write " + target.string() + ": " + Errno(errno));
    std::vector<std::string> notes;
    bool aclLost = false;
    if (exists) {
        // The file as it is now, never through a link.
        const cFd old(::openat(dirFd.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!old.Valid()) return cStatus(WriteFailed, "cannot open " + target.string() + ": " + Errno(errno));
        struct stat mine {};
        if (::fstat(tmp.Fd(), &mine) != 0)
            return cStatus(WriteFailed, "cannot examine " + tmp.Path().string() + ": " + Errno(errno));
        if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) && ::fchown(tmp.Fd(), st.st_uid, st.st_gid) != 0)
            return cStatus(WriteFailed, "cannot keep the owner and group of " + target.string() + ": " + Errno(errno));
        if (cStatus copied = CopyAttributes(old.Get(), target, tmp.Fd(), true, aclLost, notes); !copied) return copied;
    } else if (!Options.AttributesFrom.empty()) {
        const fs::path& from = Options.AttributesFrom;
        const cFd source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat src {}, mine {};
        if (!source.Valid() || ::fstat(source.Get(), &src) != 0)
            return cStatus(WriteFailed, "cannot examine " + from.string() + ": " + Errno(errno));
        if (::fstat(tmp.Fd(), &mine) != 0)
            return cStatus(WriteFailed, "cannot examine " + tmp.Path().string() + ": " + Errno(errno));
        bool groupLost = false;
        if (mine.st_gid != src.st_gid && ::fchown(tmp.Fd(), uid_t(-1), src.st_gid) != 0) {
            groupLost = true;
            notes.push_back("the group of " + from.filename().string() + " could not be kept (" + Errno(errno) +
                            "): the copy's group may do only what others may");
        }
        if (cStatus copied = CopyAttributes(source.Get(), from, tmp.Fd(), false, aclLost, notes); !copied)
            return copied;
        if (aclLost && !groupLost)
            notes.push_back("the ACL of " + from.filename().string() +
                            " could not be kept: the copy's group may do only what others may");
        // Members of the copy's group who were not of the original's were
        // others to it: the copy's group gets no more than others had.
        if (groupLost || aclLost) mode = mode_t((mode & ~mode_t(0070)) | (mode & (mode & 07) << 3));
    }
    for (const auto& [attribute, value] : Options.SetAttributes)
        if (::fsetxattr(tmp.Fd(), attribute.c_str(), value.data(), value.size(), 0) != 0 && Note)
            Note->AttributeErrno = errno;
    // After the owner: changing the owner clears the set-id bits.
    if ((exists || Options.NewFileMode || !notes.empty() || aclLost) && ::fchmod(tmp.Fd(), mode) != 0)
        return cStatus(WriteFailed, "cannot set the permissions of " + target.string() + ": " + Errno(errno));
    if (::fsync(tmp.Fd()) != 0)
        return cStatus(WriteFailed, "cannot write " + target.string() + ": " + Errno(errno));
    if (!tmp.Close()) return cStatus(WriteFailed, "cannot write " + target.string() + ": " + Errno(errno));

    // The last look before the rename, on the file itself: another program
    // may have replaced or rewritten it, made it read-only or linked it
    // meanwhile.
    if (exists && (Options.Expected || Options.RefuseReadOnly || Options.RefuseHardLinks)) {
        const cFd now(::openat(dirFd.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat nowSt {};
        if (!now.Valid() || ::fstat(now.Get(), &nowSt) != 0) {
            if (Options.Expected) return cStatus(Changed, target.string() + " changed since it was read");
            return cStatus(WriteFailed, "cannot examine " + target.string() + ": " + Errno(errno));
        }
        if (Options.Expected) {
            const bool same = S_ISREG(nowSt.st_mode) && StampFrom(nowSt).SameContentsAs(*Options.Expected) &&
                              (!Options.ExpectedBytes || HoldsBytes(now.Get(), *Options.ExpectedBytes));
            if (!same) return cStatus(Changed, target.string() + " changed since it was read");
        }
        if (Options.RefuseReadOnly && (nowSt.st_mode & S_IWUSR) == 0) return ReadOnly;
        if (Options.RefuseHardLinks && nowSt.st_nlink > 1) return HardLinks;
    }
    if (Options.NoReplace) {
        if (::renameat2(dirFd.Get(), tmp.Name().c_str(), dirFd.Get(), name.c_str(), RENAME_NOREPLACE) != 0) {
            int e = errno;
            if (e == EINVAL || e == ENOSYS) {
                // A file system without the no-replace rename: a hard link
                // refuses an existing name just as well.
                e = ::linkat(dirFd.Get(), tmp.Name().c_str(), dirFd.Get(), name.c_str(), 0) == 0 ? 0 : errno;
            }
            if (e == EEXIST) return cStatus(Exists, target.string() + " exists");
            if (e != 0) return cStatus(WriteFailed, "cannot write " + target.string() + ": " + Errno(e));
            // Linked: the temporary name goes with tmp.
        } else {
            tmp.Renamed();
        }
    } else {
        if (::renameat(dirFd.Get(), tmp.Name().c_str(), dirFd.Get(), name.c_str()) != 0)
            return cStatus(WriteFailed, "cannot replace " + target.string() + ": " + Errno(errno));
        tmp.Renamed();
    }
    tmp.Discard();
    // The rename has happened: a folder that cannot be flushed is told as
    // what it is, not as a failed write.
    const int flushed = Options.FolderFlushes ? Options.FolderFlushes->Flush(dirFd.Get())
                                              : (::fsync(dirFd.Get()) == 0 ? 0 : errno);
    if (flushed != 0) {
        notes.insert(notes.begin(), std::string(exists ? "replaced" : "written") +
                                        ", but the folder could not be flushed: " + Errno(flushed));
        if (Note) Note->NotFlushed = true;
    }
    if (Note) {
        for (const std::string& n : notes) Note->Text += (Note->Text.empty() ? "" : "; ") + n;
    }
    return {};
}

int cFolderFlushes::Flush(int DirFd) {
    auto flush = [&](int Fd) {
        if (flusher_) return flusher_(Fd);
        return ::fsync(Fd) == 0 ? 0 : errno;
    };
    struct stat st {};
    if (::fstat(DirFd, &st) != 0) return flush(DirFd);
    std::unique_lock<std::mutex> guard(lock_);
    cFolder& folder = folders_[{uint64_t(st.st_dev), uint64_t(st.st_ino)}];
    const uint64_t mine = ++folder.asked;
    while (folder.done < mine) {
        if (folder.busy) {
            changed_.wait(guard);
            continue;
        }
        // This call flushes, for itself and for every call made before it
        // begins (any descriptor of the folder flushes the same folder).
        folder.busy = true;
        const uint64_t first = folder.done + 1, last = folder.asked;
        guard.unlock();
        const int error = flush(DirFd);
        guard.lock();
        folder.busy = false;
        folder.done = last;
        if (error != 0) folder.failed.push_back({first, last, uint64_t(error)});
        changed_.notify_all();
    }
    for (const auto& [first, last, error] : folder.failed)
        if (first <= mine && mine <= last) return int(error);
    return 0;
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

void EndBySignal(int Sig) {
    // The signal may be blocked in this thread (a program that takes its
    // signals on a thread of its own): it must reach the process now.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, Sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    RemoveTemporariesAndDie(Sig);
    std::_Exit(128 + Sig);  // a signal whose default action is not to end
}

bool IsTemporaryFileName(const std::string& Name) noexcept {
    const std::string_view n = Name, prefix = TempFile::kPrefix, suffix = TempFile::kSuffix;
    if (n.size() != prefix.size() + TempFile::kRandomChars + suffix.size() || n.substr(0, prefix.size()) != prefix ||
        n.substr(n.size() - suffix.size()) != suffix)
        return false;
    const std::string_view middle = n.substr(prefix.size(), TempFile::kRandomChars);
    return std::all_of(middle.begin(), middle.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

int OpenFolderBelow(const fs::path& Root, const fs::path& Dir) {
    const fs::path root = Root.empty() ? fs::path(".") : Root;
    const fs::path dir = Dir.empty() ? fs::path(".") : Dir;
    const fs::path below = dir.lexically_normal().lexically_relative(root.lexically_normal());
    if (below.empty() || *below.begin() == "..") {
        errno = EXDEV;
        return -1;
    }
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const fs::path& part : below) {
        if (fd < 0) break;
        if (part == "." || part.empty()) continue;
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        ::close(fd);
        fd = next;
        errno = e;
    }
    return fd;
}

size_t RemoveStaleTemporaryFiles(int DirFd, int64_t BeforeNs) {
    const int listFd = ::fcntl(DirFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0) return 0;
    // A fresh descriptor of the folder reads it from its start.
    const int readFd = ::openat(listFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(listFd);
    if (readFd < 0) return 0;
    DIR* d = ::fdopendir(readFd);
    if (!d) {
        ::close(readFd);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (IsTemporaryFileName(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);
    const uid_t me = ::geteuid();
    // Only what this user's writes leave: a regular file of one name, its own.
    auto ours = [&](const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_uid == me && st.st_nlink == 1 && ModifiedNs(st) < BeforeNs;
    };
    size_t removed = 0;
    for (const std::string& name : names) {
        // Looked at before it is opened: another user's file, a link or a
        // FIFO is not even opened.
        struct stat first {};
        if (::fstatat(DirFd, name.c_str(), &first, AT_SYMLINK_NOFOLLOW) != 0 || !ours(first)) continue;
        const cFd fd(::openat(DirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat st {}, there {};
        if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !ours(st) || st.st_ino != first.st_ino ||
            st.st_dev != first.st_dev)
            continue;
        // Held by a write under way (of this process or another): not left
        // over. A record lock another program holds on it says the same.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct flock held {};
        held.l_type = F_WRLCK;
        held.l_whence = SEEK_SET;
        if (::fcntl(fd.Get(), F_OFD_GETLK, &held) != 0 || held.l_type != F_UNLCK) continue;
        // Still the file examined, under its name, and still of one name.
        if (::fstatat(DirFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || there.st_dev != st.st_dev ||
            there.st_ino != st.st_ino || !ours(there))
            continue;
        if (::unlinkat(DirFd, name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

size_t RemoveStaleTemporaryFiles(const fs::path& Dir, int64_t BeforeNs) {
    const cFd dirFd(::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.Valid()) return 0;
    return RemoveStaleTemporaryFiles(dirFd.Get(), BeforeNs);
}

}  // namespace zopra
