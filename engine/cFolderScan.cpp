#include "cFolderScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>

namespace zopra {

namespace fs = std::filesystem;

namespace {

char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Paths below the scanned folder, folder by folder, names without regard to
// letter case (and by their exact bytes where only the case differs, so the
// order never depends on the directory's).
bool PathLess(std::string_view a, std::string_view b) {
    for (;;) {
        const size_t x = a.find('/'), y = b.find('/');
        const std::string_view s = a.substr(0, x), t = b.substr(0, y);
        if (std::lexicographical_compare(s.begin(), s.end(), t.begin(), t.end(),
                                         [](char p, char q) { return Lower(p) < Lower(q); }))
            return true;
        if (std::lexicographical_compare(t.begin(), t.end(), s.begin(), s.end(),
                                         [](char p, char q) { return Lower(p) < Lower(q); }))
            return false;
        if (s != t) return s < t;
        if (x == std::string_view::npos || y == std::string_view::npos)
            return x == std::string_view::npos && y != std::string_view::npos;
        a.remove_prefix(x + 1);
        b.remove_prefix(y + 1);
    }
}

// Whether Path is Folder or lies below it (both canonical).
bool Within(const fs::path& Path, const fs::path& Folder) {
    auto f = Folder.begin(), p = Path.begin();
    for (; f != Folder.end(); ++f, ++p) {
        // A trailing separator makes an empty last element.
        if (f->empty()) continue;
        if (p == Path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

bool cFolderScan::Matches(const std::string& Pattern, const std::string& Name) noexcept {
    // Iterative glob with one backtracking point for the last "*".
    size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
    while (n < Name.size()) {
        if (p < Pattern.size() && (Pattern[p] == '?' || Lower(Pattern[p]) == Lower(Name[n]))) {
            ++p;
            ++n;
        } else if (p < Pattern.size() && Pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < Pattern.size() && Pattern[p] == '*') ++p;
    return p == Pattern.size();
}

bool cFolderScan::IdOf(const fs::path& Folder, cFolderIdentity& Id) {
    struct stat st {};
    if (::stat(Folder.c_str(), &st) != 0) return false;
    Id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return true;
}

void cFolderScan::LeaveOut(const std::vector<fs::path>& New_LeaveOut) {
    leaveOut_.clear();
    for (const fs::path& f : New_LeaveOut) {
        cFolderIdentity id;
        if (!f.empty() && IdOf(f, id)) leaveOut_.push_back(id);
    }
}

void cFolderScan::Scan(const fs::path& Folder, const std::string& Mask) {
    files_.clear();
    folders_.clear();
    errors_.clear();
    bytesFound_ = 0;
    const std::string pattern = Mask + ".gif";
    std::set<cFolderIdentity> visited;
    // Where links may lead without FollowLinks.
    std::error_code rootError;
    const fs::path root = fs::canonical(Folder, rootError);
    // Folders still to list, by their path below Folder.
    std::vector<fs::path> pending{fs::path()};
    while (!pending.empty()) {
        const fs::path below = std::move(pending.back());
        pending.pop_back();
        const fs::path dir = below.empty() ? Folder : Folder / below;
        // A folder reached twice (through a link) is listed once.
        cFolderIdentity id;
        const bool known = IdOf(dir, id);
        if (known && !visited.insert(id).second) continue;
        // A folder whose identity is unknown lists nothing: its files could
        // not be told from another folder's later.
        if (!known) {
            std::error_code why;
            fs::directory_iterator probe(dir, why);
            errors_.push_back({dir, why ? why.message() : "cannot examine the folder"});
            continue;
        }
        folders_.push_back(id);
        const auto folderIndex = uint32_t(folders_.size() - 1);
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // Follows symbolic links: a link to a regular file is listed,
            // one to a folder is entered.
            std::error_code fe;
            if (recursive_ && it->is_directory(fe)) {
                cFolderIdentity sub;
                if (IdOf(it->path(), sub) && std::find(leaveOut_.begin(), leaveOut_.end(), sub) != leaveOut_.end())
                    continue;
                if (!followLinks_ && it->is_symlink(fe)) {
                    std::error_code le;
                    const fs::path target = fs::canonical(it->path(), le);
                    if (le || rootError || !Within(target, root)) continue;
                }
                pending.push_back(below / name);
                continue;
            }
            if (!Matches(pattern, name)) continue;
            // Regular files, and whatever else goes by a GIF's name but a
            // folder (links wherever they lead, FIFOs, devices), so that a
            // run reports why it leaves such a name alone.
            if (it->is_directory(fe)) continue;
            std::error_code se;
            const auto size = it->is_regular_file(fe) ? it->file_size(se) : 0;
            const uint64_t bytes = se ? 0 : uint64_t(size);
            files_.push_back({name, bytes, (below / name).string(), folderIndex});
            bytesFound_ += int64_t(bytes);
        }
        if (ec) errors_.push_back({dir, ec.message()});
    }
    // The directory's own order means nothing to a user: by name, letters
    // without regard to case.
    std::sort(files_.begin(), files_.end(),
              [](const cFoundFile& a, const cFoundFile& b) { return PathLess(a.Path, b.Path); });
}

}  // namespace zopra
