// zopra-cli as a user runs it: exit codes and messages, the info listing of
// known files, and resave of the whole corpus checked by playing both files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../TestSupport.h"
#include "../GifSame.h"
#include "../oracle/Corpus.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;

using test::ProgramRun;
using test::RunProgram;
using test::TempDir;

// Each test gets its own instance, and so its own temporary folder. A skip raised in SetUp also
// keeps the test body from running, so the bodies may take cli_ to name an existing program.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        cli_ = test::CliPath();
        if (cli_.empty() || !fs::exists(cli_)) GTEST_SKIP() << "ZOPRA_CLI does not name the zopra-cli program";
    }
    // The arguments start after the program name. Tests that redirect the standard streams, set a
    // working directory or start another program call RunProgram directly instead.
    ProgramRun Run(const std::vector<std::string>& args) { return RunProgram(cli_, args); }

    std::string cli_;
    TempDir tmp_;
};

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1. An
// expectation of one line therefore also demands that the message ends with a newline.
size_t Lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

TEST_F(Cli, UsageErrorsExitTwoWithTheUsage) {
    // No command, an unknown command, and too few or too many operands: info needs at least one
    // file, resave exactly two. The names need not exist, because the count must be rejected
    // before a file is opened; a missing file would exit with 1, not 2.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"no-such-command"}, {"info"}, {"resave"}, {"resave", "only-one.gif"}, {"resave", "a", "b", "c"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProgramRun r = Run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("usage: zopra-cli"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("resave IN OUT"), std::string::npos) << r.err;
        // The usage of a failed call goes to standard error, so a script that captures the output
        // does not take it for a result. Help that was asked for, below, goes to standard output
        // with exit code 0.
        EXPECT_EQ(r.out, "");
    }
    const ProgramRun help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("info FILE..."), std::string::npos) << help.out;
}

// --version names the project's version; COMMAND --help (or -h, anywhere
// before "--") prints that command's usage on standard output and nothing
// else; after "--" the word is a file name.
TEST_F(Cli, VersionAndEachCommandsHelp) {
    const ProgramRun version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("zopra-cli ") + ZOPRA_VERSION_EXPECTED + "\n");
    EXPECT_EQ(version.err, "");
    for (const char* command : {"info", "optimize", "palette", "resave", "video2gif"}) {
        // The third form puts a file name first. No x.gif is created here, so the help has to be
        // answered before the operand is opened.
        for (const std::vector<std::string>& rest : {std::vector<std::string>{"--help"}, {"-h"}, {"x.gif", "--help"}}) {
            std::vector<std::string> args{command};
            args.insert(args.end(), rest.begin(), rest.end());
            SCOPED_TRACE(::testing::PrintToString(args));
            const ProgramRun r = Run(args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            // rfind with start position 0 can match at index 0 and nowhere else, which makes this
            // a test of how the output begins: a line printed ahead of the usage fails it.
            EXPECT_EQ(r.out.rfind(std::string("usage: zopra-cli ") + command + " ", 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
        }
    }
    // Taken as an option this would exit with 0 and print the usage. Exit code 1 with the name in
    // the message shows that the word was looked up as a file.
    const ProgramRun file = Run({"info", "--", "--help"});
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_NE(file.err.find("--help: no such file"), std::string::npos) << file.err;
}

// "-" stands for standard input (info, resave) and standard output
// (resave): the same bytes and the same description as with files, and
// nothing else on standard output.
TEST_F(Cli, DashReadsStandardInputAndWritesStandardOutput) {
    const fs::path good = tmp_ / "good.gif";
    // A 1 x 1 GIF with a comment, which resave keeps.
    const std::vector<uint8_t> tiny{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                    0x21, 0xFE, 2, 'h', 'i', 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0,
                                    0x3B};
    test::WriteBytes(good, tiny);
    // The reference is what resave writes from file to file, not the input bytes, since encoding
    // again need not reproduce them. The stream runs below are compared with this result.
    ASSERT_EQ(Run({"resave", good.string(), (tmp_ / "file.gif").string()}).exitCode, 0);
    const std::vector<uint8_t> expected = test::ReadBytes(tmp_ / "file.gif");
    ASSERT_FALSE(expected.empty());
    const fs::path out = tmp_ / "out.gif";
    const std::vector<std::pair<std::string, std::string>> sides = {{"-", "-"}, {"-", out.string()}, {good.string(), "-"}};
    for (const auto& [in, to] : sides) {
        SCOPED_TRACE(in + " " + to);
        // Removes what an earlier pass wrote, so that a run which writes nothing cannot pass on an
        // old file.
        fs::remove(out);
        const fs::path captured = tmp_ / "captured.gif";
        // Both redirections are set in each pass, even where the command is given a file name.
        // That lets the check below see stray bytes on standard output when the result goes to a
        // named file.
        const ProgramRun r = RunProgram(cli_, {"resave", in, to}, {.input = good, .output = captured});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(test::ReadBytes(to == "-" ? captured : out), expected);
        if (to != "-") {
            EXPECT_TRUE(test::ReadBytes(captured).empty());
        }
    }
    const ProgramRun file = Run({"info", good.string()});
    const ProgramRun stream = RunProgram(cli_, {"info", "-"}, {.input = good});
    EXPECT_EQ(stream.exitCode, 0) << stream.err;
    // A description starts with the name as it was given. Cutting the path off the file's listing
    // and putting "-" in its place gives the text expected for the stream, so the two may differ
    // in the name alone.
    EXPECT_EQ(stream.out, "-" + file.out.substr(good.string().size()));
    EXPECT_EQ(stream.out.rfind("-: screen 1 x 1", 0), 0u) << stream.out;
    // Nothing on standard input is an empty file.
    const ProgramRun empty = RunProgram(cli_, {"resave", "-", "-"});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_NE(empty.err.find("-: the file is empty"), std::string::npos) << empty.err;
    EXPECT_EQ(empty.out, "");
}

// Every option a command's usage lists is offered by the bash completion
// after that command and described in the manual page.
TEST_F(Cli, EveryOptionIsCompletedAndInTheManual) {
    const char* testsDir = std::getenv("ZOPRA_TESTS_DIR");
    if (!testsDir || !fs::exists("/bin/bash")) GTEST_SKIP() << "needs ZOPRA_TESTS_DIR and bash";
    const fs::path completion = fs::path(testsDir) / "../cli/zopra-cli.bash";
    const std::string manual = test::ReadText(fs::path(testsDir) / "../cli/zopra-cli.1");
    ASSERT_TRUE(fs::exists(completion));
    for (const char* command : {"info", "optimize", "palette", "resave", "video2gif"}) {
        SCOPED_TRACE(command);
        // The options the usage lists: the words that start its indented lines.
        std::set<std::string> listed;
        std::istringstream usage(Run({command, "--help"}).out);
        for (std::string line; std::getline(usage, line);) {
            std::istringstream words(line);
            // Reading stops at the first word that is not an option, so a line such as "-a, --all
            // takes x" gives "-a" and "--all" and leaves the description alone. A lone "-" also
            // ends it, as it stands for a stream. Extraction never yields an empty word, so
            // word[0] exists.
            for (std::string word; words >> word && word[0] == '-' && word.size() > 1;) {
                if (word.back() == ',') word.pop_back();
                listed.insert(word);
            }
        }
        // With an empty set the loop over the options below would check nothing and the test would
        // pass.
        ASSERT_FALSE(listed.empty());
        // Sets up by hand what bash prepares when the user presses Tab: word 0 is the program,
        // word 1 the command, and COMP_CWORD=2 points at the "-" being completed. The function
        // leaves its offers in COMPREPLY, printed one to a line. The single quotes keep a path
        // with spaces together.
        const std::string script = "source '" + completion.string() + "'; COMP_WORDS=(zopra-cli " + command +
                                   " -); COMP_CWORD=2; _zopra_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
        const ProgramRun offered = RunProgram("/bin/bash", {"-c", script});
        ASSERT_EQ(offered.exitCode, 0) << offered.err;
        std::set<std::string> completed;
        std::istringstream lines(offered.out);
        for (std::string word; lines >> word;) completed.insert(word);
        for (const std::string& option : listed) {
            EXPECT_TRUE(completed.count(option)) << option << " is not completed";
            // The manual writes each hyphen as \-.
            std::string escaped;
            for (const char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(manual.find(escaped), std::string::npos) << option << " is not in the manual";
        }
    }
}

// info, resave and optimize start without Qt or FFmpeg: a script that calls
// zopra-cli once per file does not pay for loading them each time. palette
// and video2gif load them, in the program they are handed over to.
TEST_F(Cli, OnlyTheMediaCommandsLoadQtAndFFmpeg) {
    const fs::path strace = "/usr/bin/strace";
    if (!fs::exists(strace)) GTEST_SKIP() << "strace is not installed";
    const std::vector<uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                   0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    test::WriteBytes(tmp_ / "a.gif", gif);
    struct Case {
        std::vector<std::string> args;
        bool loadsMedia;
    };
    // The names are relative and resolve in the temporary folder, which is passed as the working
    // directory below. The outputs b.gif and c.gif land there too.
    const Case cases[] = {
        {{"info", "a.gif"}, false},
        {{"resave", "a.gif", "b.gif"}, false},
        {{"optimize", "--dry-run", "a.gif"}, false},
        {{"palette", "a.gif", "c.gif"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // -f follows child processes, so libraries opened by a program that the command starts are
        // recorded as well. -o sends the trace to a file, away from the command's own standard
        // error, and starts that file afresh for each case. Leak detection is turned off because
        // LeakSanitizer does not work under a tracer and would make a sanitizer build fail.
        std::vector<std::string> args{"-f", "-e", "trace=openat", "-o", (tmp_ / "calls").string(),
                                      "-E", "ASAN_OPTIONS=detect_leaks=0", cli_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun r = RunProgram(strace.string(), args, {.workDir = tmp_.Path()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string calls = test::ReadText(tmp_ / "calls");
        for (const char* library : {"libQt6", "libavformat", "libavcodec"}) {
            // A library counts as loaded when the system opened it.
            bool loaded = false;
            std::istringstream lines(calls);
            // The loader may try several folders before it finds a library, and each miss is
            // logged with "= -1". Such lines do not count: a library tried twice, first with "= -1
            // ENOENT" and then with "= 3", is loaded because of the second line.
            for (std::string line; std::getline(lines, line);)
                loaded = loaded || (line.find(library) != std::string::npos && line.find("= -1") == std::string::npos);
            // The three names are checked one by one, so a media command must open each of them
            // and the others must open none.
            EXPECT_EQ(loaded, c.loadsMedia) << library;
        }
    }
}

TEST_F(Cli, UnreadableFilesExitOneWithOneLineNamingThem) {
    const fs::path text = tmp_.Path() / "notes.gif";
    std::ofstream(text) << "not a picture\n";
    const fs::path empty = tmp_.Path() / "empty.gif";
    // The braces matter: with parentheses this would declare a variable called empty instead of
    // opening the file. The temporary stream creates the file and closes it at the end of the
    // statement.
    std::ofstream{empty};
    const fs::path truncatedHeader = tmp_.Path() / "short.gif";
    // Four bytes, fewer than the six of a GIF signature, so a reader must check the length before
    // it compares the version.
    std::ofstream(truncatedHeader) << "GIF8";
    const fs::path good = tmp_.Path() / "good.gif";
    // A 1 x 1 GIF: header, screen with a 2-entry table, one image, trailer.
    const unsigned char tiny[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                  0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    // Written in binary mode so that no byte is translated. The stream is a temporary, so the data
    // is flushed and the file closed before a command reads it.
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(tiny), sizeof tiny);
    const std::string missing = (tmp_.Path() / "missing.gif").string();
    // The parent folder is never created, so opening this output has to fail although the input is
    // good.
    const std::string noFolder = (tmp_.Path() / "no-folder" / "out.gif").string();

    struct Case {
        std::vector<std::string> args;
        std::string named;   // the file the message must name
        std::string reason;  // a word of the reason
    };
    // In the last case the input is fine and the output is at fault, so the message must name the
    // output.
    const Case cases[] = {
        {{"info", missing}, missing, "no such file"},
        {{"info", text.string()}, text.string(), "not a GIF"},
        {{"info", empty.string()}, empty.string(), "empty"},
        {{"info", truncatedHeader.string()}, truncatedHeader.string(), "not a GIF"},
        {{"info", tmp_.Path().string()}, tmp_.Path().string(), "not a regular file"},
        {{"resave", missing, (tmp_.Path() / "out.gif").string()}, missing, "no such file"},
        {{"resave", good.string(), noFolder}, noFolder, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProgramRun r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        // The name must be followed by a colon and a space, the form in which the message puts the
        // file ahead of the reason.
        EXPECT_NE(r.err.find(c.named + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    // The failed resave must not have created the missing folder to make room for its output.
    EXPECT_FALSE(fs::exists(noFolder));

    // One bad file among good ones: the good ones are still described.
    const ProgramRun mixed = Run({"info", good.string(), missing, good.string()});
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_EQ(Lines(mixed.err), 1u) << mixed.err;
    // The good file takes three lines: the screen, the global palette and its one frame. It is
    // given twice, once on each side of the missing file, hence 2 x 3 = 6. Stopping at the bad
    // file would give 3.
    EXPECT_EQ(Lines(mixed.out), 6u) << mixed.out;
}

TEST_F(Cli, InfoDescribesKnownFiles) {
    const fs::path dir = corpus::Dir();
    if (dir.empty()) ZOPRA_NEED_SHARED("no GIF corpus (set ZOPRA_SHARED_DIR to the shared folder)");
    struct Case {
        const char* file;
        const char* expected;  // after the file name
    };
    // Between them the entries cover endless looping, no loop extension and the highest 16-bit
    // loop count, local and global palettes, an interlaced frame, and a transparent index that
    // changes from frame to frame. Delays are in hundredths of a second, as GIF stores them.
    const Case cases[] = {
        {"peterdn-gif-test-suite/gifs/animated_transparent_loop.gif",
         ": screen 100 x 100, 4 frames, loops forever\n"
         "  global palette 2 entries, background index 0\n"
         "  frame 1: at 0,0 size 100 x 100, delay 100, disposal 1, transparent 1, global palette 2, not interlaced\n"
         "  frame 2: at 10,10 size 30 x 30, delay 100, disposal 2, opaque, local palette 2, not interlaced\n"
         "  frame 3: at 30,30 size 40 x 40, delay 100, disposal 2, opaque, local palette 2, not interlaced\n"
         "  frame 4: at 60,60 size 30 x 30, delay 100, disposal 2, opaque, local palette 2, not interlaced\n"},
        {"peterdn-gif-test-suite/gifs/animated_noloop.gif",
         ": screen 100 x 100, 4 frames, no loop extension (plays once)\n"
         "  global palette 32 entries, background index 0\n"
         "  frame 1: at 0,0 size 100 x 100, delay 100, disposal 1, opaque, global palette 32, not interlaced\n"
         "  frame 2: at 10,10 size 30 x 30, delay 100, disposal 1, opaque, local palette 2, not interlaced\n"
         "  frame 3: at 30,30 size 40 x 40, delay 100, disposal 1, opaque, local palette 2, not interlaced\n"
         "  frame 4: at 60,60 size 30 x 30, delay 100, disposal 1, opaque, local palette 2, not interlaced\n"},
        {"debian-wordpress/usr/share/wordpress/wp-includes/images/smilies/icon_lol.gif",
         ": screen 15 x 15, 6 frames, loops forever\n"
         "  global palette 16 entries, background index 13\n"
         "  frame 1: at 0,0 size 15 x 15, delay 20, disposal 1, transparent 13, global palette 16, interlaced\n"
         "  frame 2: at 2,2 size 11 x 7, delay 20, disposal 1, transparent 4, global palette 16, not interlaced\n"
         "  frame 3: at 5,7 size 5 x 2, delay 10, disposal 1, transparent 2, global palette 16, not interlaced\n"
         "  frame 4: at 5,7 size 5 x 2, delay 10, disposal 1, transparent 1, global palette 16, not interlaced\n"
         "  frame 5: at 5,7 size 5 x 2, delay 10, disposal 1, transparent 2, global palette 16, not interlaced\n"
         "  frame 6: at 5,7 size 5 x 2, delay 20, disposal 1, transparent 1, global palette 16, not interlaced\n"},
        {"pygif-test-suite/test-suite/loop-max.gif",
         ": screen 1 x 1, 1 frame, loop count 65535\n"
         "  global palette 8 entries, background index 0\n"
         "  frame 1: at 0,0 size 1 x 1, delay 0, disposal 0, opaque, global palette 8, not interlaced\n"},
    };
    for (const auto& c : cases) {
        const std::string path = (dir / c.file).string();
        if (!fs::exists(path)) ZOPRA_NEED_SHARED(path + " is not in the corpus");
        const ProgramRun r = Run({"info", path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The whole listing is compared, so a change to its wording, spacing or order needs the
        // same change in the table above.
        EXPECT_EQ(r.out, path + c.expected);
        EXPECT_EQ(r.err, "");
    }
}

// Every corpus file that giflib decodes, written again by resave, must play
// the same in a browser. Originals giflib cannot decode give no verdict and
// are left out.
TEST_F(Cli, ResavedCorpusPlaysTheSame) {
    const auto files = corpus::Files();
    if (files.empty()) ZOPRA_NEED_SHARED("no GIF corpus (set ZOPRA_SHARED_DIR to the shared folder)");
    if (test::GifSameTool().empty()) ZOPRA_NEED_SHARED("no gifsame.py (ZOPRA_SHARED_DIR/tools)");

    std::ostringstream failures;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> names;
    int failed = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!corpus::Giflib(files[i].path).Ok()) continue;
        // The output is named by the file's index in the corpus, so two files that share a name in
        // different folders do not overwrite each other. Files left out leave gaps in the numbers.
        const fs::path out = tmp_.Path() / (std::to_string(i) + ".gif");
        const ProgramRun r = Run({"resave", files[i].path.string(), out.string()});
        // A failure is noted and the loop goes on, so that one run reports every file that fails
        // rather than just the first.
        if (r.exitCode != 0) {
            ++failed;
            failures << "\n" << files[i].name << ": resave exit " << r.exitCode << ": " << r.err;
            continue;
        }
        // pairs and names grow together, so entry n of both belongs to the same file. Files left
        // out or not resaved enter neither: of 10 files with 2 undecodable and 1 failed resave,
        // both hold 7.
        pairs.emplace_back(files[i].path.string(), out.string());
        names.push_back(files[i].name);
    }
    std::string why;
    const std::vector<std::string> verdicts = test::GifSameVerdicts(pairs, &why);
    // This has to stop the test when it fails: the loop below uses a verdict's position to look up
    // its name, and a short answer would leave files unjudged without a word.
    ASSERT_EQ(verdicts.size(), names.size()) << "gifsame answered " << verdicts.size() << " of " << names.size() << " pairs: " << why;
    for (size_t n = 0; n < verdicts.size(); ++n) {
        // A verdict other than exactly "same" counts as a failure, and its text goes into the
        // report as the reason.
        if (verdicts[n] == "same") continue;
        ++failed;
        failures << "\n" << names[n] << ": " << verdicts[n];
    }
    // Shows how many files were really compared, as the test would also pass if few or none of the
    // corpus could be decoded.
    std::printf("%zu corpus files resaved and compared\n", names.size());
    // The count covers both kinds of failure, resaves that exited with an error and pairs that
    // play differently, with one line in the report for each.
    EXPECT_EQ(failed, 0) << failed << " files do not play the same after resave:" << failures.str();
}

}  // namespace
}  // namespace zopra
