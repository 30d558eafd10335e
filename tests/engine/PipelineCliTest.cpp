// zopra-cli optimize in pipelines: one GIF from standard input to standard
// output, the JSON report, lists of files to run, the exit codes, and a run
// stopped by SIGINT or SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "AtomicFile.h"
#include "EngineTestUtil.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

class PipelineCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::CliPath().empty()) GTEST_SKIP() << "ZOPRA_CLI is not set";
        anim_ = test::Encode(test::Shrinkable());
    }
    test::ProgramRun Optimize(const std::vector<std::string>& args, test::RunSettings settings = {}) {
        std::vector<std::string> all{"optimize"};
        all.insert(all.end(), args.begin(), args.end());
        if (settings.workDir.empty()) settings.workDir = tmp_.Path();
        return test::RunProgram(test::CliPath(), all, settings);
    }
    // A file that optimize leaves as it is: the optimized animation.
    std::vector<uint8_t> Optimized() {
        std::vector<uint8_t> result;
        EXPECT_EQ(cBatchRun().OptimizeBytes(anim_, result).Outcome, eFileOutcome::Optimized);
        return result;
    }
    TempDir tmp_;
    std::vector<uint8_t> anim_;
};

// The names programs read the report's error kinds by: one per kind, in
// snake case.
TEST(ErrorNames, EveryKindHasItsOwnSnakeCaseName) {
    std::set<std::string> seen;
    for (int k = 0; k <= int(kLastError); ++k) {
        const std::string name = ErrorName(eError(k));
        SCOPED_TRACE(k);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << name;
        EXPECT_TRUE(seen.insert(name).second) << name << " names two kinds";
    }
    const std::pair<eError, const char*> documented[] = {
        {eError::ReadOnly, "read_only"}, {eError::SymbolicLink, "symbolic_link"}, {eError::Changed, "changed"},
        {eError::TooLarge, "too_large"}, {eError::BeyondLimits, "beyond_limits"}, {eError::NotGIF, "not_gif"},
    };
    for (const auto& [kind, name] : documented) EXPECT_STREQ(ErrorName(kind), name);
}

// "-" gives exactly the bytes a run over the file keeps, for every method
// and with the lossy mode; a file with nothing to gain comes back as it
// went in. Standard output carries the GIF alone, standard error nothing.
TEST_F(PipelineCli, StandardInputGivesTheBytesOfAFileRun) {
    WriteBytes(tmp_ / "anim.gif", anim_);
    const std::vector<std::vector<std::string>> choices = {
        {"--method", "mbr"}, {"--method", "diff"}, {"--method", "best"}, {"--method", "max"},
        {"--method", "max", "--lossy", "30"}, {"--method", "diff", "--no-verify", "--remove-comments"},
    };
    for (const auto& choice : choices) {
        SCOPED_TRACE(::testing::PrintToString(choice));
        fs::remove_all(tmp_ / "out");
        fs::create_directories(tmp_ / "out");
        std::vector<std::string> args = choice;
        args.insert(args.end(), {"--out", "out", "anim.gif"});
        const test::ProgramRun file = Optimize(args);
        ASSERT_EQ(file.exitCode, 0) << file.out << file.err;
        const std::vector<uint8_t> expected = ReadBytes(tmp_ / "out/anim.gif");
        ASSERT_FALSE(expected.empty());
        ASSERT_LT(expected.size(), anim_.size());

        args = choice;
        args.push_back("-");
        const test::ProgramRun stream = Optimize(args, {.input = tmp_ / "anim.gif", .output = tmp_ / "stream.gif"});
        EXPECT_EQ(stream.exitCode, 0) << stream.err;
        EXPECT_EQ(stream.err, "");
        EXPECT_EQ(ReadBytes(tmp_ / "stream.gif"), expected);
    }
    // Nothing smaller: the input as it came.
    const std::vector<uint8_t> tight = Optimized();
    WriteBytes(tmp_ / "tight.gif", tight);
    const test::ProgramRun same = Optimize({"-"}, {.input = tmp_ / "tight.gif", .output = tmp_ / "stream.gif"});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(ReadBytes(tmp_ / "stream.gif"), tight);
    // A failure writes nothing.
    WriteBytes(tmp_ / "text.gif", {'h', 'e', 'l', 'l', 'o'});
    const test::ProgramRun failed = Optimize({"-"}, {.input = tmp_ / "text.gif", .output = tmp_ / "stream.gif"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("zopra-cli: -: not a GIF file"), std::string::npos) << failed.err;
    EXPECT_TRUE(ReadBytes(tmp_ / "stream.gif").empty());
}

// Standard input as a pipe: read whole, and refused with the memory
// budget's message once more than the budget has come.
TEST_F(PipelineCli, StandardInputPipeIsReadWithinTheBudget) {
    ::signal(SIGPIPE, SIG_IGN);  // the program may stop reading early
    const fs::path fifo = tmp_ / "pipe";
    WriteBytes(tmp_ / "anim.gif", anim_);
    fs::create_directories(tmp_ / "out");
    ASSERT_EQ(Optimize({"--out", "out", "anim.gif"}).exitCode, 0);
    std::vector<uint8_t> big(anim_);
    big.resize(20u << 20, 0);  // the file, then trailing bytes past the budget
    struct Case {
        const std::vector<uint8_t>* bytes;
        int exitCode;
    };
    for (const Case& c : {Case{&anim_, 0}, Case{&big, 1}}) {
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            // Written in pieces, as a program writing into a pipe would.
            for (size_t at = 0; at < c.bytes->size();) {
                const ssize_t put = ::write(fd, c.bytes->data() + at, std::min<size_t>(c.bytes->size() - at, 4096));
                if (put <= 0) break;
                at += size_t(put);
            }
            ::close(fd);
        });
        const test::ProgramRun r =
            Optimize({"--memory-budget", "16", "-"}, {.input = fifo, .output = tmp_ / "stream.gif"});
        writer.join();
        fs::remove(fifo);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(ReadBytes(tmp_ / "stream.gif"), ReadBytes(tmp_ / "out/anim.gif"));
        } else {
            EXPECT_NE(r.err.find("-: too large for the memory budget"), std::string::npos) << r.err;
            EXPECT_TRUE(ReadBytes(tmp_ / "stream.gif").empty());
        }
    }
}

// A standard output the caller closed is no place the GIF went: the run
// fails instead of reporting success, and nothing else takes its number.
TEST_F(PipelineCli, AClosedStandardOutputFailsTheRun) {
    WriteBytes(tmp_ / "anim.gif", anim_);
    const std::string cli = test::CliPath();
    for (const std::string& command : {"'" + cli + "' optimize - < anim.gif >&-", "'" + cli + "' info - < anim.gif >&-"}) {
        SCOPED_TRACE(command);
        const test::ProgramRun r = test::RunProgram("/bin/sh", {"-c", command}, {.workDir = tmp_.Path()});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
    }
}

// What cannot go with "-", and other misuse: usage errors (exit 2) that
// write nothing on standard output and touch no file.
TEST_F(PipelineCli, UsageErrorsExitTwo) {
    WriteBytes(tmp_ / "anim.gif", anim_);
    fs::create_directories(tmp_ / "out");
    const std::vector<std::vector<std::string>> cases = {
        {"-", "anim.gif"},          {"anim.gif", "-"},           {"--out", "out", "-"},
        {"--backup", "out", "-"},   {"--dry-run", "-"},          {"--report", "json", "-"},
        {"--files-from", "-", "-"}, {"--report", "xml", "anim.gif"}, {"-0", "anim.gif"},
        {"--files-from", "-", "--files-from", "-"}, {"--files-from"}, {},
        {"--shard", "0/3", "anim.gif"}, {"--shard", "4/3", "anim.gif"}, {"--shard", "1/0", "anim.gif"},
        {"--shard", "2", "anim.gif"},   {"--shard", "1/-3", "anim.gif"}, {"--shard", "2/3", "-"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const test::ProgramRun r = Optimize(args, {.input = tmp_ / "anim.gif"});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: zopra-cli"), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadBytes(tmp_ / "anim.gif"), anim_);
    EXPECT_TRUE(fs::is_empty(tmp_ / "out"));
}

// Runs python3 over the JSON lines: each object as one line of text with
// the path's bytes in hex, the status, the error kind and the other fields
// as Python sees them; empty when python3 is not there.
std::string ParsedByPython(const std::string& jsonLines, const fs::path& dir) {
    const fs::path python = "/usr/bin/python3";
    if (!fs::exists(python)) return {};
    WriteBytes(dir / "report.jsonl", std::vector<uint8_t>(jsonLines.begin(), jsonLines.end()));
    const char* script =
        "import json, os, sys\n"
        "for line in sys.stdin.buffer.read().split(b'\\n'):\n"
        "    if not line: continue\n"
        "    o = json.loads(line)\n"
        "    assert set(o) == {'path', 'status', 'original_bytes', 'result_bytes', 'method', 'error', 'seconds'}, o\n"
        "    assert isinstance(o['seconds'], float) and o['seconds'] >= 0\n"
        "    e = o['error']\n"
        "    assert e is None or (set(e) == {'kind', 'message'} and e['message']), e\n"
        "    print(os.fsencode(o['path']).hex(), o['status'], e and e['kind'], o['original_bytes'],\n"
        "          o['result_bytes'], o['method'])\n";
    const test::ProgramRun r = test::RunProgram(python.string(), {"-c", script}, {.input = dir / "report.jsonl"});
    EXPECT_EQ(r.exitCode, 0) << r.err << jsonLines;
    return r.out;
}

std::string Hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) out += {kHex[c >> 4], kHex[c & 15]};
    return out;
}

// --report json: one object per file and line, in the order of the files,
// valid JSON for any file name (quotes, backslashes, control characters
// and bytes that are not UTF-8 come back as the name's own bytes), with
// the status and error kind of each outcome and nothing else on standard
// output.
TEST_F(PipelineCli, JsonReportHasOneValidLinePerFile) {
    const std::string odd = "we\"ird\\ \t\x01\xff\xc3(\xc3\xa9\xe2\x82\xac.gif";
    const std::vector<uint8_t> tight = Optimized();
    WriteBytes(tmp_ / "a-shrink.gif", anim_);
    WriteBytes(tmp_ / "b-tight.gif", tight);
    WriteBytes(tmp_ / "c-readonly.gif", anim_);
    fs::permissions(tmp_ / "c-readonly.gif", fs::perms::owner_read | fs::perms::group_read);
    fs::create_symlink("a-shrink.gif", tmp_ / "d-link.gif");
    WriteBytes(tmp_ / "e-text.gif", {'h', 'i'});
    WriteBytes(tmp_ / odd, anim_);
    const test::ProgramRun r = Optimize({"--report", "json", "-j", "2", "a-shrink.gif", "b-tight.gif",
                                         "c-readonly.gif", "d-link.gif", "e-text.gif", odd});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string parsed = ParsedByPython(r.out, tmp_.Path());
    if (parsed.empty() && !fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    const std::string size = std::to_string(anim_.size()), tightSize = std::to_string(tight.size());
    const std::string expected =
        Hex("a-shrink.gif") + " optimized None " + size + " " + tightSize + " mbr\n" +
        Hex("b-tight.gif") + " skipped None " + tightSize + " " + tightSize + " mbr\n" +
        Hex("c-readonly.gif") + " failed read_only " + size + " None None\n" +
        Hex("d-link.gif") + " failed symbolic_link None None None\n" +
        Hex("e-text.gif") + " failed not_gif 2 None None\n" +
        Hex(odd) + " optimized None " + size + " " + tightSize + " mbr\n";
    EXPECT_EQ(parsed, expected) << r.out;
    // The failures are told on standard error too, as with the table.
    EXPECT_NE(r.err.find("c-readonly.gif: read-only"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Saved:"), std::string::npos);
}

// --files-from: names one a line (an empty line passed over) or ended by
// NUL bytes with -0, from a file or standard input, added to the paths
// given; taken as they are: a blank inside or at the end stays, a name
// with a line break works with -0. A folder in the list gives its GIFs;
// a name that is not there fails the run.
TEST_F(PipelineCli, FilesFromListsAddToThePathsGiven) {
    for (const char* name : {"given.gif", "a b.gif", "end.gif ", "line\nbreak.gif", "dir/in-dir.gif"})
        WriteBytes(tmp_ / name, anim_);
    struct Case {
        std::string list;
        std::vector<std::string> args;
        std::set<std::string> expected;
        int exitCode;
    };
    const Case cases[] = {
        {"a b.gif\n\nend.gif \ndir\n", {"--files-from", "list"}, {"given.gif", "a b.gif", "end.gif ", "dir/in-dir.gif"}, 0},
        {std::string("a b.gif\0line\nbreak.gif\0\0end.gif ", 32), {"-0", "--files-from", "list"},
         {"given.gif", "a b.gif", "line\nbreak.gif", "end.gif "}, 0},
        {std::string("line\nbreak.gif\0", 15), {"--null", "--files-from", "-"}, {"given.gif", "line\nbreak.gif"}, 0},
        {"a b.gif\nmissing.gif\n", {"--files-from", "-"}, {"given.gif", "a b.gif"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.list));
        WriteBytes(tmp_ / "list", std::vector<uint8_t>(c.list.begin(), c.list.end()));
        std::vector<std::string> args{"--dry-run", "--report", "json", "given.gif"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::ProgramRun r = Optimize(args, {.input = tmp_ / "list"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const std::string parsed = ParsedByPython(r.out, tmp_.Path());
        if (parsed.empty()) GTEST_SKIP() << "python3 is not installed";
        std::set<std::string> reported;
        std::istringstream lines(parsed);
        for (std::string hex, rest; lines >> hex && std::getline(lines, rest);) {
            EXPECT_NE(rest.find(" optimized "), std::string::npos) << rest;
            std::string name;
            for (size_t i = 0; i + 1 < hex.size(); i += 2) name += char(std::stoi(hex.substr(i, 2), nullptr, 16));
            reported.insert(name);
        }
        EXPECT_EQ(reported, c.expected);
        if (c.exitCode == 1) {
            EXPECT_NE(r.err.find("missing.gif: no such file or folder"), std::string::npos) << r.err;
        }
    }
}

// --shard K/N: the N runs together take every file once, each file's share
// follows from its path below the folder given (the same wherever the
// folder is mounted), and files named directly are shared too.
TEST_F(PipelineCli, ShardsSplitAFolderTheSameWayWhereverItLies) {
    std::set<std::string> all;
    for (int i = 0; i < 40; ++i) {
        const std::string name = (i % 3 ? "sub/" : "") + std::to_string(i) + ".gif";
        WriteBytes(tmp_ / "here" / name, anim_);
        WriteBytes(tmp_ / "there" / "elsewhere" / name, anim_);
        all.insert(name);
    }
    auto shard = [&](const fs::path& folder, const std::string& which) {
        const test::ProgramRun r =
            Optimize({"--dry-run", "--report", "json", "-r", "--shard", which, folder.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::set<std::string> names;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            const size_t from = line.find(folder.string() + "/");
            if (from == std::string::npos) continue;
            const size_t start = from + folder.string().size() + 1;
            names.insert(line.substr(start, line.find('"', start) - start));
        }
        return names;
    };
    std::set<std::string> seen;
    size_t total = 0;
    for (const char* which : {"1/3", "2/3", "3/3"}) {
        SCOPED_TRACE(which);
        const std::set<std::string> here = shard(tmp_ / "here", which);
        EXPECT_EQ(here, shard(tmp_ / "there" / "elsewhere", which));
        EXPECT_FALSE(here.empty());
        total += here.size();
        seen.insert(here.begin(), here.end());
    }
    EXPECT_EQ(total, all.size());
    EXPECT_EQ(seen, all);
    EXPECT_EQ(shard(tmp_ / "here", "1/1"), all);
    // Files named one by one: each in exactly one share.
    size_t named = 0;
    for (const char* which : {"1/2", "2/2"}) {
        const test::ProgramRun r = Optimize({"--dry-run", "--report", "json", "--shard", which, "here/0.gif",
                                             "here/3.gif", "here/6.gif", "here/9.gif"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        named += size_t(std::count(r.out.begin(), r.out.end(), '\n'));
    }
    EXPECT_EQ(named, 4u);
}

// A list of 100,000 names is read as it comes, each file is done once
// however often it is named, and the run takes about the memory of a run
// over the two files named on the command line.
TEST_F(PipelineCli, FilesFromTakesLongLists) {
    WriteBytes(tmp_ / "a.gif", anim_);
    WriteBytes(tmp_ / "b.gif", anim_);
    std::string list;
    for (int i = 0; i < 100000; ++i) list += i % 2 ? "./a.gif\n" : "b.gif\n";
    WriteBytes(tmp_ / "list", std::vector<uint8_t>(list.begin(), list.end()));
    const test::ProgramRun small = Optimize({"--dry-run", "--report", "json", "a.gif", "b.gif"});
    const test::ProgramRun r = Optimize({"--dry-run", "--report", "json", "--files-from", "list"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out.substr(0, 1000);
    // Measured where the tests measure memory (their own probe, or rusage);
    // a sanitizer's allocator keeps freed memory and pads each block.
#if defined(__SANITIZE_ADDRESS__)
    const bool measurable = false;
#else
    const bool measurable = true;
#endif
    if (measurable && small.maxRssKb > 0 && r.maxRssKb > 0) {
        EXPECT_LT(r.maxRssKb - small.maxRssKb, 100000 * 100 / 1024) << small.maxRssKb << " KB for two names";
    }
}

// Exit codes: 0 when every file is optimized or skipped, 1 when a file
// failed (the others still done), 2 for a usage error.
TEST_F(PipelineCli, ExitCodesTellHowTheRunWent) {
    WriteBytes(tmp_ / "anim.gif", anim_);
    WriteBytes(tmp_ / "tight.gif", Optimized());
    WriteBytes(tmp_ / "text.gif", {'h', 'i'});
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"--dry-run", "anim.gif", "tight.gif"}, 0},
        {{"--dry-run", "anim.gif", "text.gif"}, 1},
        {{"--dry-run", "anim.gif", "missing.gif"}, 1},
        {{"--no-such-option", "anim.gif"}, 2},
    };
    for (const auto& [args, code] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(Optimize(args).exitCode, code);
    }
}

// A noisy animation that maximum compression takes a while over.
std::vector<uint8_t> NoisyAnimation(uint32_t Seed) {
    std::mt19937 random(Seed);
    test::GifPlan s{.W = 400, .H = 400};
    s.Colors.clear();
    for (int i = 0; i < 256; ++i) s.Colors.push_back(random() & 0xFFFFFFu);
    std::vector<uint8_t> pixels(400 * 400);
    for (auto& p : pixels) p = uint8_t(random());
    for (int n = 0; n < 24; ++n) {
        // Each frame changes a band of the one before.
        for (size_t i = size_t(n) * 6000; i < size_t(n) * 6000 + 20000 && i < pixels.size(); ++i) pixels[i] = uint8_t(random());
        s.Frames.push_back({.W = 400, .H = 400, .Pixels = pixels});
    }
    return test::Encode(s);
}

// SIGINT or SIGTERM during a run: no further file starts, the file under
// way is abandoned or finished whole (never half-written), the report
// shows what was done, no temporary file stays, and the exit code is 130.
// A second signal ends the program at once (unless the stop was over
// before it came), again without a temporary file left.
TEST_F(PipelineCli, InterruptStopsTheRunCleanly) {
    std::vector<std::vector<uint8_t>> noisy;
    for (uint32_t seed = 1; seed <= 3; ++seed) noisy.push_back(NoisyAnimation(seed));
    struct Case {
        const char* name;
        int signal;
        int count;  // how many times it is sent
    };
    for (const Case& c : {Case{"SIGINT", SIGINT, 1}, Case{"SIGTERM", SIGTERM, 1}, Case{"SIGINT twice", SIGINT, 2}}) {
        SCOPED_TRACE(c.name);
        const fs::path dir = tmp_ / "run";
        fs::remove_all(dir);
        // The small file goes first: once its row is out, a noisy one is under way.
        WriteBytes(dir / "0-small.gif", anim_);
        for (size_t i = 0; i < noisy.size(); ++i) WriteBytes(dir / (std::to_string(i + 1) + "-noisy.gif"), noisy[i]);
        const fs::path out = tmp_ / "stdout", err = tmp_ / "stderr";
        std::vector<std::string> all{test::CliPath(), "optimize", "-j", "1", "--method", "max",
                                     "0-small.gif", "1-noisy.gif", "2-noisy.gif", "3-noisy.gif"};
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (test::ReadText(out).find("0-small.gif") == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int k = 0; k < c.count; ++k) {
            ::kill(pid, c.signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string report = test::ReadText(out), messages = test::ReadText(err);
        if (c.count == 1) {
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 130) << report << messages;
            EXPECT_NE(report.find("\nSaved: "), std::string::npos) << report;
            EXPECT_NE(messages.find("interrupted"), std::string::npos) << messages;
            // The last file never started.
            EXPECT_EQ(report.find("3-noisy.gif"), std::string::npos) << report;
        } else if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGINT);
        } else {
            // The first signal's stop was over before the second came.
            EXPECT_EQ(WEXITSTATUS(status), 130) << report << messages;
        }
        EXPECT_LT(ReadBytes(dir / "0-small.gif").size(), anim_.size());
        for (size_t i = 0; i < noisy.size(); ++i) {
            // Untouched, or replaced whole by a smaller file that reads.
            const std::vector<uint8_t> now = ReadBytes(dir / (std::to_string(i + 1) + "-noisy.gif"));
            if (now == noisy[i]) continue;
            EXPECT_LT(now.size(), noisy[i].size());
            cGIF g;
            EXPECT_TRUE(g.LoadFromStream(now) && !g.IsDamaged()) << i;
        }
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_FALSE(IsTemporaryFileName(e.path().filename().string())) << e.path();
    }
}

}  // namespace
}  // namespace zopra
