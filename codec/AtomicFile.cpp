#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace zopra {

namespace fs = std::filesystem;

namespace {

bool Fail(std::string* why, const std::string& what) {
    if (why) *why = what;
    return false;
}

std::string RandomSuffix() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device rd;
    std::uniform_int_distribution<int> pick(0, 35);
    std::string s(10, '0');
    for (char& c : s) c = kDigits[pick(rd)];
    return s;
}

}  // namespace

bool WriteFileAtomic(const fs::path& Target, std::span<const uint8_t> Bytes, std::string* Why) {
    std::error_code ec;
    fs::path target = Target;
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (ec) return Fail(Why, "cannot follow the link " + target.string() + ": " + ec.message());
        target = resolved;
    }
    if (fs::is_directory(target, ec)) return Fail(Why, target.string() + " is a folder");
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    // Exclusive creation ("x") so that two writers never share a temporary file.
    fs::path tmp;
    std::FILE* f = nullptr;
    for (int attempt = 0; attempt < 100 && !f; ++attempt) {
        tmp = dir / ("." + target.filename().string() + "." + RandomSuffix() + ".tmp");
        f = std::fopen(tmp.c_str(), "wbx");
        if (!f && errno != EEXIST) return Fail(Why, "cannot create a file in " + dir.string() + ": " + std::strerror(errno));
    }
    if (!f) return Fail(Why, "cannot create a temporary file in " + dir.string());

    bool ok = Bytes.empty() || std::fwrite(Bytes.data(), 1, Bytes.size(), f) == Bytes.size();
    ok = std::fflush(f) == 0 && ok;
    const int writeErr = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        fs::remove(tmp, ec);
        return Fail(Why, "cannot write " + target.string() + ": " + std::strerror(writeErr));
    }
    const auto st = fs::status(target, ec);
    if (!ec && fs::exists(st)) fs::permissions(tmp, st.permissions(), ec);
    fs::rename(tmp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return Fail(Why, "cannot replace " + target.string() + ": " + ec.message());
    }
    return true;
}

}  // namespace zopra
