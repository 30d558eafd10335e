/*
 * Lists a folder's matching files with their sizes. Scan replaces the results of the previous call
 * and tests each name with Matches before querying the entry itself. Lower folds case for both
 * matching and sorting.
 */
#include "cFolderScan.h"

#include <algorithm>

namespace zopra {

namespace {

// ASCII only and independent of the locale; other bytes pass unchanged.
char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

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
            // The last star takes one more character and matching resumes after it. With "*.gif"
            // and "a.gif.gif" it first takes "a", then grows until it holds "a.gif".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < Pattern.size() && Pattern[p] == '*') ++p;
    return p == Pattern.size();
}

void cFolderScan::Scan(const std::filesystem::path& Folder, const std::string& Mask) {
    // Cleared before the folder is opened, so a failed open leaves an empty list.
    files_.clear();
    bytesFound_ = 0;
    // An empty mask gives ".gif", which matches only a file of exactly that name.
    const std::string pattern = Mask + ".gif";
    std::error_code ec;
    std::filesystem::directory_iterator it(Folder, std::filesystem::directory_options::skip_permission_denied, ec);
    if (ec) return;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (!Matches(pattern, name)) continue;
        // Follows symbolic links: a link to a regular file is listed.
        std::error_code fe;
        if (!it->is_regular_file(fe)) continue;
        const auto size = it->file_size(fe);
        // The file may vanish between the two queries.
        if (fe) continue;
        files_.push_back({name, uint64_t(size)});
        bytesFound_ += int64_t(size);
    }
    // The directory's own order means nothing to a user: by name, letters
    // without regard to case.
    std::sort(files_.begin(), files_.end(), [](const cFoundFile& a, const cFoundFile& b) {
        // Names differing only in case compare equal, so their relative order is unspecified.
        return std::lexicographical_compare(a.Name.begin(), a.Name.end(), b.Name.begin(), b.Name.end(),
                                            [](char x, char y) { return Lower(x) < Lower(y); });
    });
}

}  // namespace zopra
