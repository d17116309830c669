// The certificates trusted always: the file's lines, hosts that could break them, damaged
// lines, and saving that never loses the old file; and the servers allowed to log in
// unencrypted, kept in a file of the same kind.

#include "app/trusted_certificates.h"
#include "app/unencrypted_servers.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_size_limit.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tern::test::ModeOf;
using tern::test::ReadFile;
using tern::test::ScopedFileSizeLimit;
using tern::test::WriteFile;

// Distinct, well-formed fingerprints: 32 pairs of the given byte.
std::string Print(unsigned char fill) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 32; ++i) {
        // Each pair is one higher than the last, so Print(0x10) runs from 10 to 2F. Prints with
        // different fills therefore differ even where their ranges overlap.
        const auto byte = static_cast<unsigned char>(fill + i);
        // 32 pairs and 31 colons make 95 characters, the length that the damaged lines further
        // down imitate.
        if (i > 0) text += ':';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// Gives every test a temporary directory of its own. The store's file lies two levels below it, in
// directories that do not exist yet, so the first save has to create them.
class TrustedCertificatesFileTest : public ::testing::Test {
protected:
    TrustedCertificatesFileTest() {
        // mkdtemp writes the final name over the X characters, so it needs a writable string and
        // not a temporary or a literal.
        std::string pattern = (fs::temp_directory_path() / "tern-certs-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        file_ = dir_ / "config" / "ftptern" / "trusted-certificates";
    }
    ~TrustedCertificatesFileTest() override {
        // The error code overloads keep a failed cleanup, or a directory that was never created,
        // from throwing out of the destructor.
        std::error_code ignored;
        // A test that ends early may leave this directory read-only, and then its contents could
        // not be removed.
        fs::permissions(dir_ / "config" / "ftptern", fs::perms::owner_all, ignored);
        fs::remove_all(dir_, ignored);
    }

    // A store as the program starts with it: loaded from the file.
    TrustedCertificates Loaded() const {
        TrustedCertificates store(file_.string());
        std::string problem;
        // A file that does not exist yet counts as a successful load of an empty store; several
        // tests start that way.
        EXPECT_TRUE(store.Load(problem)) << problem;
        return store;
    }

    void Trust(TrustedCertificates& store, const std::string& host, int port,
               const std::string& fingerprint) const {
        std::string problem;
        EXPECT_TRUE(store.Trust(host, port, fingerprint, problem)) << host << ": " << problem;
    }

    fs::path dir_;
    fs::path file_;
};

TEST_F(TrustedCertificatesFileTest, EveryEntryReadsBackFromAPrivateFile) {
    struct Row {
        const char* Id;
        std::string Host;
        int Port;
        std::string Fingerprint;
    };
    // Stored in lower case to show that a fingerprint reads back in upper case whatever its
    // spelling when it was trusted.
    std::string lowerCase = Print(0xA0);
    for (char& c : lowerCase)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Row rows[] = {
        {"plain host", "ftp.example.com", 21, Print(0x10)},
        {"same host, other port", "ftp.example.com", 990, Print(0x20)},
        {"blanks and line breaks", "a b\tc\r\nd", 21, Print(0x30)},
        {"looks like an escape or a comment", "#%41%", 2121, Print(0x40)},
        {"IPv6 address", "::1", 65535, Print(0x50)},
        {"UTF-8 name", "f\xC3\xBCr.example", 1, Print(0x60)},
        {"lower-case fingerprint", "lower.example", 21, lowerCase},
    };
    {
        // This store goes out of scope before the checks, and a fresh one is loaded for them, so
        // the entries found there can only come from the file.
        TrustedCertificates store = Loaded();
        EXPECT_FALSE(fs::exists(file_)) << "loading never creates the file";
        for (const Row& row : rows)
            Trust(store, row.Host, row.Port, row.Fingerprint);
    }
    EXPECT_EQ(ModeOf(file_), 0600u);
    EXPECT_EQ(ModeOf(file_.parent_path()), 0700u);
    EXPECT_EQ(ModeOf(file_.parent_path().parent_path()), 0700u);
    const std::string content = ReadFile(file_);
    EXPECT_TRUE(content.starts_with("# ")) << content;
    // Seven entries and the heading make eight lines. The host with a carriage return and line
    // feed in it would add a ninth if it were written unescaped.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), std::size(rows) + 1) << content;
    EXPECT_EQ(content.find('\r'), std::string::npos) << content;

    const TrustedCertificates store = Loaded();
    for (const Row& row : rows) {
        std::string expected = row.Fingerprint;
        for (char& c : expected)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(store.TrustedFingerprint(row.Host, row.Port), expected) << row.Id;
    }
    EXPECT_EQ(store.TrustedFingerprint("FTP.Example.COM", 21), Print(0x10)) << "DNS ignores case";
    // Port 2121 is in the file, but for another host: host and port have to match together.
    EXPECT_EQ(store.TrustedFingerprint("ftp.example.com", 2121), "");
    EXPECT_EQ(store.TrustedFingerprint("other.example.com", 21), "");
    EXPECT_EQ(store.TrustedFingerprint("a b", 21), "") << "no part of an escaped host";
}

TEST_F(TrustedCertificatesFileTest, TrustReplacesTheHostsEntryAndKeepsEveryOther) {
    TrustedCertificates first = Loaded();
    // Both stores are loaded before the file exists, so neither has seen the other's entries. Each
    // save must therefore take in what the file holds by then; writing out only its own entries
    // would lose the other's.
    TrustedCertificates second = Loaded(); // another window of the program, started at once
    Trust(first, "ftp.example.com", 21, Print(0x10));
    Trust(first, "ftp.example.com", 990, Print(0x20));
    Trust(second, "other.example.com", 21, Print(0x30));
    // Differs from the first entry in case only, so it has to replace that one and not stand
    // beside it.
    Trust(first, "FTP.example.com", 21, Print(0x40));
    EXPECT_EQ(first.TrustedFingerprint("ftp.example.com", 21), Print(0x40));

    const TrustedCertificates store = Loaded();
    EXPECT_EQ(store.TrustedFingerprint("ftp.example.com", 21), Print(0x40));
    EXPECT_EQ(store.TrustedFingerprint("ftp.example.com", 990), Print(0x20));
    EXPECT_EQ(store.TrustedFingerprint("other.example.com", 21), Print(0x30));
    const std::string content = ReadFile(file_);
    EXPECT_EQ(content.find(Print(0x10)), std::string::npos) << content;
    // The heading and three entries: the replaced one is gone from the file, not just overruled by
    // a later line.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 4) << content;
}

TEST_F(TrustedCertificatesFileTest, DamagedLinesAreSkippedAndTheOthersKept) {
    const std::string good = Print(0x10);
    // Each line breaks one thing where possible: a missing or extra field, a port outside 1 to
    // 65535 or not a number, a broken escape. Some fingerprints have the right 95 characters but
    // the wrong shape, so checking the length alone would let them through.
    const std::vector<std::string> damaged = {
        "nofingerprint.example 21",
        "zero.example 0 " + good,
        "high.example 65536 " + good,
        "word.example twenty-one " + good,
        "short.example 21 " + good.substr(3),
        "colons.example 21 " + std::string(95, ':'),
        "nothex.example 21 " + std::string(95 - 2, 'A') + "G0",
        "extra.example 21 " + good + " extra",
        "bad%zzescape.example 21 " + good,
        "cut%4 21 " + good,
        "garbage",
        "# commented.example 21 " + good,
    };
    // The good lines vary too: a comment and a blank line before the first, a line end with a
    // carriage return, then tabs and extra blanks, and a last line without any line end.
    std::string content = "# a comment\n\nfirst.example 21 " + good + "\r\n";
    for (const std::string& line : damaged)
        content += line + "\n";
    content += "  spaced.example\t2121   " + Print(0x20) + "  \nlast.example 21 " + Print(0x30);
    fs::create_directories(file_.parent_path());
    WriteFile(file_, content);

    TrustedCertificates store = Loaded();
    EXPECT_EQ(store.TrustedFingerprint("first.example", 21), good);
    EXPECT_EQ(store.TrustedFingerprint("spaced.example", 2121), Print(0x20));
    EXPECT_EQ(store.TrustedFingerprint("last.example", 21), Print(0x30));
    // Ports 0 and 65536 are asked for as well, because a bad port taken over as it stands would be
    // found only there. The host with "# " in front would turn up if the comment line were read as
    // an entry.
    for (const char* host :
         {"nofingerprint.example", "zero.example", "high.example", "short.example", "extra.example",
          "bad%zzescape.example", "commented.example", "# commented.example"})
        for (int port : {0, 21, 65536})
            EXPECT_EQ(store.TrustedFingerprint(host, port), "") << host << ":" << port;

    // The next save keeps the good ones.
    Trust(store, "new.example", 21, Print(0x40));
    // Loaded anew, so this checks the rewritten file. The last line had no line end, and an entry
    // merely appended to it would have run into it.
    const TrustedCertificates again = Loaded();
    EXPECT_EQ(again.TrustedFingerprint("first.example", 21), good);
    EXPECT_EQ(again.TrustedFingerprint("last.example", 21), Print(0x30));
    EXPECT_EQ(again.TrustedFingerprint("new.example", 21), Print(0x40));
}

TEST_F(TrustedCertificatesFileTest, TrustRefusesWhatCouldNotBeReadBack) {
    // The fingerprints are empty, one pair short, one pair too long, and 64 hex digits without
    // colons.
    struct Row {
        std::string Host;
        int Port;
        std::string Fingerprint;
    } rows[] = {
        {"", 21, Print(0x10)},
        {"h.example", 0, Print(0x10)},
        {"h.example", 65536, Print(0x10)},
        {"h.example", 21, ""},
        {"h.example", 21, Print(0x10).substr(3)},
        {"h.example", 21, Print(0x10) + ":00"},
        {"h.example", 21, std::string(64, 'A')},
    };
    TrustedCertificates store = Loaded();
    for (const Row& row : rows) {
        std::string problem;
        EXPECT_FALSE(store.Trust(row.Host, row.Port, row.Fingerprint, problem))
            << row.Host << ":" << row.Port << " " << row.Fingerprint;
        EXPECT_FALSE(problem.empty());
        // A refused entry is not kept in memory either, unlike a valid one whose save fails, which
        // stays trusted for this run.
        EXPECT_EQ(store.TrustedFingerprint(row.Host, row.Port), "");
    }
    // Not one of the refusals got as far as creating the file.
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(TrustedCertificatesFileTest, FailedSaveLeavesTheOldFileAndTrustsForThisRun) {
    enum class Fault { ReadOnlyDirectory, WriteStopsHalfWay, UnreadableFile };
    struct Row {
        const char* Id;
        Fault fault;
    } rows[] = {
        {"read-only directory", Fault::ReadOnlyDirectory},
        {"write stops half-way", Fault::WriteStopsHalfWay},
        {"the file cannot be read", Fault::UnreadableFile},
    };
    const fs::path dir = file_.parent_path();
    for (const Row& row : rows) {
        // Permission bits do not stop root.
        if (row.fault == Fault::ReadOnlyDirectory && geteuid() == 0) continue;
        // Every fault starts from a new file, since the one before may have left a directory in
        // its place.
        fs::remove_all(dir_ / "config");
        {
            // Enough entries that a copy outgrows the write limit below.
            TrustedCertificates before = Loaded();
            for (int i = 0; i < 60; ++i)
                Trust(before, "host" + std::to_string(i) + ".example", 21, Print(0x10));
        }
        const std::string old = ReadFile(file_);
        // The write limit is 4096 bytes, so a smaller file would be saved whole and the fault
        // would never happen. The fingerprints alone come to 60 times 95, or 5700 bytes.
        ASSERT_GT(old.size(), 4096u);
        // Loaded before the fault is set up, so the store already holds the 60 entries that must
        // survive the failed save.
        TrustedCertificates store = Loaded();
        if (row.fault == Fault::UnreadableFile) {
            // A directory in the file's place cannot be read as a file even by root, so this row
            // needs no exception like the one for permission bits.
            fs::remove(file_);
            fs::create_directory(file_);
        }
        // Reading and entering stay allowed, so the old file can still be read and only creating
        // or renaming something in the directory fails.
        if (row.fault == Fault::ReadOnlyDirectory)
            fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        std::string problem;
        bool saved = false;
        if (row.fault == Fault::WriteStopsHalfWay) {
            // The limit lives in this block alone, so it is gone before the checks read files and
            // print.
            ScopedFileSizeLimit limit(4096);
            saved = store.Trust("ftp.example.com", 21, Print(0x20), problem);
        } else {
            saved = store.Trust("ftp.example.com", 21, Print(0x20), problem);
        }
        // Restored before the checks, so that the next row can remove the directory whatever their
        // outcome.
        fs::permissions(dir, fs::perms::owner_all);

        EXPECT_FALSE(saved) << row.Id;
        EXPECT_FALSE(problem.empty()) << row.Id;
        // The new entry counts at once although it never reached the disk, and the older ones are
        // still there beside it.
        EXPECT_EQ(store.TrustedFingerprint("ftp.example.com", 21), Print(0x20)) << row.Id;
        EXPECT_EQ(store.TrustedFingerprint("host7.example", 21), Print(0x10)) << row.Id;
        if (row.fault == Fault::UnreadableFile) {
            EXPECT_TRUE(fs::is_directory(file_)) << row.Id;
            EXPECT_NE(problem.find(file_.string()), std::string::npos) << problem;
            TrustedCertificates fresh(file_.string());
            std::string loadProblem;
            // Something unreadable at the path is an error, whereas a missing file is not;
            // otherwise a store could start empty and later write over entries it had never seen.
            EXPECT_FALSE(fresh.Load(loadProblem)) << row.Id;
            EXPECT_FALSE(loadProblem.empty()) << row.Id;
        } else {
            EXPECT_EQ(ReadFile(file_), old) << row.Id;
        }
        // The single entry is the old file or, in the unreadable case, the directory standing in
        // for it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1)
            << row.Id << ": a new file was left behind";
    }
}

// Lines of host and port alone: only what was allowed, for its own port, reads back.
TEST_F(TrustedCertificatesFileTest, AllowedUnencryptedServersReadBackAndNoOthers) {
    const fs::path file = file_.parent_path() / "unencrypted-servers";
    {
        UnencryptedServers store(file.string());
        std::string problem;
        ASSERT_TRUE(store.Load(problem)) << problem;
        // The second host holds a blank, both special characters and a line break, so it reads
        // back only if all of them are escaped.
        for (const char* host : {"ftp.example.com", "a b#%\n"})
            EXPECT_TRUE(store.Allow(host, 2121, problem)) << host << ": " << problem;
        for (const auto& [host, port] :
             {std::pair{"", 21}, {"h.example", 0}, {"h.example", 65536}}) {
            EXPECT_FALSE(store.Allow(host, port, problem)) << host << ":" << port;
            // Asked right after the refusal, so an entry kept only in memory would be noticed too.
            EXPECT_FALSE(store.Allowed(host, port)) << host << ":" << port;
        }
    }
    EXPECT_EQ(ModeOf(file), 0600u);
    std::string content = ReadFile(file);
    EXPECT_TRUE(content.starts_with("# ")) << content;
    // The line break on either side shows that the entry has a line to itself and that nothing
    // follows the port.
    EXPECT_NE(content.find("\nftp.example.com 2121\n"), std::string::npos) << content;
    // Damaged lines are skipped, never the file.
    content += "extra.example 21 " + Print(0x10) + "\nnoport.example\nzero.example 0\n";
    // Among the added lines is one in the form of the certificates file; its third field makes it
    // invalid here, so a trusted certificate does not also allow an unencrypted login.
    WriteFile(file, content);

    UnencryptedServers store(file.string());
    std::string problem;
    ASSERT_TRUE(store.Load(problem)) << problem;
    EXPECT_TRUE(store.Allowed("FTP.Example.COM", 2121)) << "DNS ignores case";
    EXPECT_TRUE(store.Allowed("a b#%\n", 2121));
    EXPECT_FALSE(store.Allowed("ftp.example.com", 21)) << "another port is another server";
    EXPECT_FALSE(store.Allowed("a b", 2121));
    // Port 0 is included because zero.example would be found there if its line were accepted.
    for (const char* host : {"extra.example", "noport.example", "zero.example"})
        for (int port : {0, 21})
            EXPECT_FALSE(store.Allowed(host, port)) << host << ":" << port;
}

} // namespace
