// The korb_dump program: files and standard input, --text, and its errors.
#include "korb_version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kData = KORB_TEST_DATA;
const std::string kDump = KORB_DUMP;

struct Result {
    int status = -1;
    std::string out, err;
};

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

Result run(const std::string& args) {
    // ctest runs the tests in parallel: one pair of files per process.
    const std::string base = ::testing::TempDir() + "korb_dump." + std::to_string(::getpid());
    const std::string out = base + ".out";
    const std::string err = base + ".err";
    const int rc = std::system((kDump + " " + args + " >'" + out + "' 2>'" + err + "'").c_str());
    Result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

TEST(DumpCli, FileAndStandardInputGiveTheExpectedLines) {
    const std::string krb = kData + "/sample.krb";
    const std::string expected = read_file(krb + ".jsonl");
    ASSERT_FALSE(expected.empty());
    for (const std::string& args : {"'" + krb + "'", "- <'" + krb + "'"}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << args << r.err;
        EXPECT_EQ(r.out, expected) << args;
        EXPECT_EQ(r.err, "");
    }
}

TEST(DumpCli, TextForm) {
    const Result r = run("--text '" + kData + "/sample.krb'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n0x46 len=2 rpt_0x46: status_code=0 error_code=49\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" rpt_0x6F01: cph1_msg_struct={subcode=1 "), std::string::npos);
    EXPECT_EQ(r.out.find("{\"id\""), std::string::npos); // no JSON in the text form
}

TEST(DumpCli, UnreadableInputsAreNamedAndFailTheRun) {
    const std::string krb = kData + "/sample.krb";
    // The readable file is still dumped; the missing one and the directory are reported.
    const Result r = run("/nonexistent/x.krb '" + kData + "' '" + krb + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("korb_dump: cannot open '/nonexistent/x.krb': No such file or "
                         "directory"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("korb_dump: cannot read '" + kData + "': Is a directory"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, read_file(krb + ".jsonl"));
}

TEST(DumpCli, HelpAndVersionOnStandardOutput) {
    const Result help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: korb_dump [--text] FILE...\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("{\"truncated\":OFFSET"), std::string::npos) << help.out;
    const Result version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korb_dump " KORB_VERSION "\n");
    EXPECT_EQ(help.err + version.err, "");
}

// Each file is its own stream: the capture's cut last frame is reported at its end, and the
// next file starts afresh.
TEST(DumpCli, CutFinalFrameOfEachFileIsReported) {
    const std::string krb = kData + "/sample.krb";
    const std::string expected = read_file(krb + ".jsonl");
    const std::string last =
        "{\"truncated\":" + std::to_string(read_file(krb).size() - 3) + ",\"hex\":\"104100\"}\n";
    ASSERT_GE(expected.size(), last.size());
    EXPECT_EQ(expected.substr(expected.size() - last.size()), last);
    const Result r = run("'" + krb + "' '" + krb + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected + expected);
}

TEST(DumpCli, UsageErrors) {
    for (const char* args : {"", "--bogus x.krb"}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage: korb_dump [--text] FILE..."), std::string::npos) << args;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
