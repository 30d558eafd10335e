// What earlier runs found of each file, so that a run given the same
// settings passes over the files nobody changed since without decoding
// them: per file its size, a 64-bit hash of its bytes and its outcome
// (optimized, or no smaller result), under a key of Zopra's version and the
// settings that change results. Kept either in a record file the user
// names (one line per file, by its canonical path) or in the extended
// attribute user.zopra.state of each file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <span>
#include <string>

#include "cError.h"

namespace zopra {

struct cBatchOptions;

enum class eStateStore {
    RecordFile,  // a file of one line per file
    Attribute,   // user.zopra.state on each file
};

class cRunState {
public:
    // The attribute the Attribute store keeps its entry in.
    static constexpr const char* kAttributeName = "user.zopra.state";

    // What one file was left as by a run.
    struct cEntry {
        uint64_t Settings = 0;  // the key of the run's version and settings
        uint64_t Size = 0;
        uint64_t Hash = 0;  // ContentHash of its bytes
        bool Optimized = false;  // false: no result was smaller
        bool operator==(const cEntry&) const = default;
    };

    // "xattr": the Attribute store; anything else names a record file.
    explicit cRunState(const std::string& Where);
    cRunState(const cRunState&) = delete;
    cRunState& operator=(const cRunState&) = delete;

    eStateStore Store() const noexcept { return store_; }
    const std::filesystem::path& RecordFile() const noexcept { return file_; }

    // At a run's start: takes the run's settings key and reads the record
    // file (none yet is an empty record). A record that cannot be read
    // leaves the run remembering nothing before it; Problem tells why.
    void Begin(const cBatchOptions& Options);
    // At a run's end: merges this run's entries into the record file as it
    // is by then (newer wins), under an exclusive lock on it, and replaces
    // it in one step. Nothing to do for the Attribute store.
    cStatus End();

    // The settings key of a run with these options (and this version).
    static uint64_t SettingsKey(const cBatchOptions& Options);
    // A 64-bit hash of Bytes.
    static uint64_t ContentHash(std::span<const uint8_t> Bytes) noexcept;
    // The canonical absolute path a record file keys a file by.
    static std::string KeyOf(const std::filesystem::path& File);

    // Whether the file (Key from KeyOf for the record file; Fd, open on it,
    // for the attribute) was left by an earlier run with these settings
    // holding exactly Size bytes that hash to Hash.
    // Optimized, when given, gets whether that run kept a smaller result.
    bool Unchanged(const std::string& Key, int Fd, uint64_t Size, uint64_t Hash, bool* Optimized = nullptr);
    // This run's entry for a file: kept for End (record file) or set on the
    // open file Fd (attribute).
    void Remember(const std::string& Key, int Fd, uint64_t Size, uint64_t Hash, bool Optimized);
    // The entry for a file of this run, as the attribute holds it.
    std::string AttributeValue(uint64_t Size, uint64_t Hash, bool Optimized) const;
    // For a write that was to set the attribute and could not (Errno).
    void AttributeFailed(int Errno);

    // What went wrong with the store, said once (empty when nothing did).
    std::string Problem() const;

    // The text forms, for the record file's lines and the attribute.
    static std::string EntryText(const cEntry& Entry);
    static bool ParseEntry(std::string_view Text, cEntry& Entry);
    static std::string EscapePath(std::string_view Path);
    static bool UnescapePath(std::string_view Text, std::string& Path);

private:
    using tEntries = std::map<std::string, cEntry>;
    static bool ReadRecord(int Fd, tEntries& Entries);
    void Tell(std::string Text);

    eStateStore store_;
    std::filesystem::path file_;
    uint64_t settings_ = 0;
    tEntries before_;  // as the record file was at Begin
    mutable std::mutex lock_;
    tEntries mine_;  // this run's entries
    std::string problem_;
    bool attributesFailed_ = false;
};

}  // namespace zopra
