// The server list file: its lines, old files, protected passwords, and saving that never
// loses the old list.

#include "app/server_store.h"
#include "platform/files/private_files.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

// Failures name the choice, not its bytes.
void PrintTo(EncryptionChoice choice, std::ostream* out) {
    *out << "EncryptionChoice(" << static_cast<int>(choice) << ")";
}

namespace {

namespace fs = std::filesystem;
using tern::test::ModeOf;
using tern::test::ReadFile;
using tern::test::ScopedEnvironment;
using tern::test::ScopedFileSizeLimit;
using tern::test::TempDir;
using tern::test::WriteFile;

const std::string kDefaultEMail = TServerBookmark::kDefaultEMail;
// Holds a ';', which would end a pair, and a "%0A" that looks like an escape, so a password
// written without care would come back changed. The tests look for its first letters to find a
// leak.
const std::string kSecret = "Tr0ub4dor&3;%0A";

// Ties references, so a bookmark must outlive the comparison. A new bookmark field has to be added
// here, or the round-trip tests do not notice when it is lost.
auto Fields(const TServerBookmark& b) {
    return std::tie(b.Name, b.Server, b.Password, b.User, b.Account, b.Description, b.LocalDir,
                    b.InitialDir, b.ModifiedDate, b.EMail, b.Anonymous, b.SavePassword, b.Port,
                    b.Pasv, b.SealedPassword, b.Encryption);
}

// Bytes count up from fill, so TestKey(3) starts 3, 4, 5. Different fills give different keys, and
// the same fill gives the same key again, which stored sealed values rely on.
PasswordKey TestKey(unsigned char fill) {
    PasswordKey key;
    for (unsigned char& byte : key.Bytes)
        byte = fill++;
    return key;
}

// The Password value of the line-th line of a list file.
std::string PasswordValue(const std::string& content, std::size_t line = 0) {
    std::size_t start = 0;
    // Steps over one line end for each line skipped. The content must have that many: a failed
    // find gives npos, and npos + 1 is 0, the first line again.
    for (; line > 0; --line)
        start = content.find('\n', start) + 1;
    const std::string_view text =
        std::string_view(content).substr(start, content.find('\r', start) - start);
    // The leading ';' keeps SavePassword= from matching. It also means the pair must not be first
    // on its line.
    const std::size_t at = text.find(";Password=");
    if (at == std::string_view::npos) return {};
    // ";Password=" is 10 characters long. The value ends at the next ';', which is not a base64
    // character.
    const std::size_t value = at + 10;
    return std::string(text.substr(value, text.find(';', value) - value));
}

TServerBookmark Bookmark(std::string name) {
    TServerBookmark b = InitServer();
    b.Name = std::move(name);
    return b;
}

// A limit that falls inside a character moves back to its start. "ab" and the two bytes of é cut
// at 3 give "ab", and a four-byte character cut at 3 gives nothing. Bytes that form no sequence
// are cut at the limit itself.
TEST(CutField, NeverSplitsAUtf8Sequence) {
    struct Row {
        std::string Text;
        std::size_t Max;
        std::string Expected;
    } rows[] = {
        {"abcdef", 3, "abc"},
        {"abc", 3, "abc"},
        {"ab\xC3\xA9", 3, "ab"}, // é would be split
        {"a\xE2\x82\xAC"
         "b",
         4, "a\xE2\x82\xAC"}, // € ends at the limit
        {"a\xE2\x82\xAC", 2, "a"},
        {"\xF0\x9F\x98\x80", 3, ""},
        {"\xE9\xE9\xE9", 2, "\xE9\xE9"},         // Latin-1 bytes are no sequence
        {"ab\x80\x80\x80\x80", 4, "ab\x80\x80"}, // stray continuation bytes
    };
    for (const Row& row : rows)
        EXPECT_EQ(CutField(row.Text, row.Max), row.Expected) << row.Text << " / " << row.Max;
}

// Compares the exact text. Empty texts and a port of 0 leave their pair out, while Anonymous,
// SavePassword and Pasv are written even when 0.
TEST(ServerLine, FormatsPairsInOrderAndOnlyWhenDue) {
    const PasswordKey key = TestKey(1);
    struct Row {
        const char* Id;
        TServerBookmark Bookmark;
        std::string Expected;
    };
    // Plain, as every bookmark of an older version: its line is what that version wrote.
    TServerBookmark home = Bookmark("Home");
    home.Server = "filesrv";
    home.Encryption = EncryptionChoice::Plain;
    TServerBookmark unnamed = home;
    unnamed.Name.clear();
    TServerBookmark empty = Bookmark("");
    empty.Encryption = EncryptionChoice::Plain;
    empty.User.clear();
    empty.EMail.clear();
    empty.Port = 0;
    empty.SavePassword = false;
    empty.Password = "not saved";
    TServerBookmark escaped = Bookmark("a;b");
    escaped.Encryption = EncryptionChoice::Plain;
    // CR and LF are escaped one by one: CR LF becomes %0D%0A, a lone LF %0A and a lone CR %0D, so
    // the kind of line end survives.
    escaped.Description = "one\r\ntwo\nthree\rfour";
    escaped.LocalDir = "C:\\temp\\";
    // A '%' is escaped just where it would read as an escape: "%3B" becomes "%253B" and "%25"
    // becomes "%2525", while "100%/" and "a%20b" stay as they are.
    escaped.InitialDir = "/pub/100%/a%20b/%3B/%25";
    escaped.Account = "x=y";
    escaped.User.clear();
    escaped.EMail.clear();
    escaped.Pasv = true;
    escaped.Anonymous = true;
    escaped.Port = -5;
    const Row rows[] = {
        {"worked example", home,
         "Name=Home;Server=filesrv;Port=21;User=anonymous;Anonymous=0;SavePassword=1;EMail=" +
             kDefaultEMail + ";Pasv=0;"},
        {"empty name starts with the next key", unnamed,
         "Server=filesrv;Port=21;User=anonymous;Anonymous=0;SavePassword=1;EMail=" + kDefaultEMail +
             ";Pasv=0;"},
        {"empty record", empty, "Anonymous=0;SavePassword=0;Pasv=0;"},
        {"escapes", escaped,
         "Name=a%3Bb;Port=-5;Account=x=y;Description=one%0D%0Atwo%0Athree%0Dfour;"
         "InitialDir=/pub/100%/a%20b/%253B/%2525;Anonymous=1;SavePassword=1;"
         "LocalDir=C:\\temp\\;Pasv=1;"},
        {"new bookmark", Bookmark("Home"),
         "Name=Home;Port=21;User=anonymous;Anonymous=0;SavePassword=1;EMail=" + kDefaultEMail +
             ";Pasv=0;Encryption=1;"},
    };
    for (const Row& row : rows) {
        std::string line;
        EXPECT_TRUE(FormatServerLine(row.Bookmark, line, &key)) << row.Id;
        EXPECT_EQ(line, row.Expected) << row.Id;
    }
}

// Covers the edges where writing and reading could disagree: separators inside values, texts
// exactly at their limit, and defaults that are left out.
TEST(ServerLine, EveryBookmarkReadsBackAsItWasWritten) {
    const PasswordKey key = TestKey(7);
    std::vector<TServerBookmark> rows;
    rows.push_back(InitServer());
    TServerBookmark full;
    // 48 bytes and the two of é make 50, the limit of a name, so nothing may be cut.
    full.Name = std::string(48, 'n') + "\xC3\xA9"; // é ends exactly at the limit
    full.Server = "ftp.example.org";
    full.Password = "p\xC3\xA4ss=;\\w%0Aord";
    full.User = "user;name";
    full.Account = "acct=1";
    full.Description = "First line;\r\nsecond = two\nthird\rC:\\new\\ \\\\srv\\share %3B %25 %";
    full.LocalDir = "C:\\new\\reports\\";
    full.InitialDir = "/home/user/%41/" + std::string(200, 'd');
    full.ModifiedDate = "2024-05-01 12:00";
    full.EMail = "me@example.org";
    full.Anonymous = true;
    full.SavePassword = true;
    full.Port = 2121;
    full.Pasv = true;
    full.Encryption = EncryptionChoice::Implicit;
    rows.push_back(full);
    TServerBookmark limits = InitServer();
    limits.Description = std::string(197, 'x') + "\xE2\x82\xAC"; // 200 bytes with €
    // 38 bytes and the two of ö make 40, the limit of a password. The limit counts bytes of the
    // plain text, not of the longer sealed value.
    limits.Password = std::string(38, 'p') + "\xC3\xB6";
    limits.User.clear();
    limits.EMail.clear();
    limits.Port = 0;
    limits.Encryption = EncryptionChoice::RequireExplicit;
    rows.push_back(limits);
    TServerBookmark unsaved = Bookmark("unsaved");
    unsaved.SavePassword = false;
    unsaved.Encryption = EncryptionChoice::Plain;
    rows.push_back(unsaved);

    for (const TServerBookmark& original : rows) {
        std::string line;
        ASSERT_TRUE(FormatServerLine(original, line, &key));
        // A raw line end inside a value would split the bookmark in two when the list is read.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        TServerBookmark read;
        ASSERT_TRUE(ParseServerLine(line, read, &key));
        TServerBookmark expected = original;
        // What an empty value stands for is the default.
        if (expected.User.empty()) expected.User = "anonymous";
        if (expected.EMail.empty()) expected.EMail = kDefaultEMail;
        if (expected.Port == 0) expected.Port = 21;
        EXPECT_EQ(Fields(read), Fields(expected)) << line;
    }
}

TEST(ServerLine, ReadsOlderAndHandWrittenLines) {
    struct Row {
        const char* Id;
        std::string Line;
        TServerBookmark Expected;
    };
    // What a line without "Encryption" stands for: a bookmark of the time before TLS.
    auto with = [](auto change) {
        // Starts from a new bookmark's values, so a row states just what its line changes.
        // Encryption is lowered because a missing pair means Plain, while a new bookmark has
        // ExplicitIfAvailable.
        TServerBookmark b = InitServer();
        b.Encryption = EncryptionChoice::Plain;
        change(b);
        return b;
    };
    const TServerBookmark older = with([](auto&) {});
    auto encryption = [&](EncryptionChoice choice) {
        return with([=](auto& b) { b.Encryption = choice; });
    };
    // Two rows use numbers that would wrap in 32 bits. 4294967317 is 2^32 + 21 and would pass for
    // port 21, but must give 0; 4294967296 is 2^32 and would become 0, Plain, but must give
    // RequireExplicit.
    const Row rows[] = {
        {"worked example",
         "Name=Home;Server=filesrv;Port=21;User=anonymous;Anonymous=0;SavePassword=1;EMail=" +
             kDefaultEMail + ";Pasv=0;",
         with([](auto& b) {
             b.Name = "Home";
             b.Server = "filesrv";
         })},
        {"blank line", "", older},
        {"plain password, not the SavePassword value", "Password=secret;SavePassword=1;",
         with([](auto& b) { b.Password = "secret"; })},
        {"empty password beside SavePassword", "Name=A;Anonymous=0;SavePassword=1;Pasv=0;",
         with([](auto& b) { b.Name = "A"; })},
        {"windows paths keep their backslashes",
         "LocalDir=C:\\new\\reports\\;InitialDir=\\\\srv\\share\\temp;Description=a\\;",
         with([](auto& b) {
             b.LocalDir = "C:\\new\\reports\\";
             b.InitialDir = "\\\\srv\\share\\temp";
             b.Description = "a\\";
         })},
        {"percent signs that are no escape", "Name=100% %3b %4 %;Server=a%20b", with([](auto& b) {
             // Nothing here is undone: "%3b" has a lower-case letter, "%4" lacks a digit, and
             // "%20" is not one of the escapes the writer makes.
             b.Name = "100% %3b %4 %";
             b.Server = "a%20b";
         })},
        {"unknown keys and pairs without =", "Colour=red;junk;Name=A;;=x;Server=s",
         with([](auto& b) {
             b.Name = "A";
             b.Server = "s";
         })},
        {"first of a repeated key", "Name=A;Name=B;", with([](auto& b) { b.Name = "A"; })},
        {"keys only at the start of a pair", "XName=A;Description=Name=x Port=1;",
         with([](auto& b) { b.Description = "Name=x Port=1"; })},
        {"keys are case-sensitive", "name=A;PORT=1;encryption=3;", older},
        {"values may hold =", "Server=a=b=;", with([](auto& b) { b.Server = "a=b="; })},
        {"numbers", "Port=abc;Anonymous=x;SavePassword=0;Pasv=1;", with([](auto& b) {
             // Port=abc counts as a port of 0, not as the default 21 that a missing pair stands
             // for.
             b.Port = 0;
             b.Anonymous = true;
             b.SavePassword = false;
             b.Pasv = true;
         })},
        {"not numbers", "Port=;Anonymous=7;SavePassword=;Pasv=yes;Port=2", with([](auto& b) {
             // The empty Port is the first of its key and settles the value at 0, so Port=2 is not
             // used. Anonymous=7 counts as on, while Pasv=yes leaves it off.
             b.Port = 0;
             b.Anonymous = true;
         })},
        {"out of range", "Port=4294967317;Pasv=99999999999;", with([](auto& b) { b.Port = 0; })},
        {"plain", "Encryption=0;", older},
        {"explicit if available", "Encryption=1;",
         encryption(EncryptionChoice::ExplicitIfAvailable)},
        {"require explicit", "Encryption=2;", encryption(EncryptionChoice::RequireExplicit)},
        {"implicit", "Encryption=3;", encryption(EncryptionChoice::Implicit)},
        // Never plaintext that the user did not choose.
        {"unknown encryption", "Encryption=4;", encryption(EncryptionChoice::RequireExplicit)},
        {"negative encryption", "Encryption=-1;", encryption(EncryptionChoice::RequireExplicit)},
        {"empty encryption", "Encryption=;", encryption(EncryptionChoice::RequireExplicit)},
        {"encryption as a word", "Encryption=tls;", encryption(EncryptionChoice::RequireExplicit)},
        {"encryption beyond 32 bits", "Encryption=4294967296;",
         encryption(EncryptionChoice::RequireExplicit)},
        {"long values are cut",
         "Name=" + std::string(60, 'n') + ";Password=" + std::string(45, 'p'), with([](auto& b) {
             b.Name = std::string(50, 'n');
             b.Password = std::string(40, 'p');
         })},
        {"8-bit text is cut at its length", "User=" + std::string(41, '\xE9'),
         with([](auto& b) { b.User = std::string(40, '\xE9'); })},
        {"a cut never splits a character", "EMail=" + std::string(59, 'e') + "\xC3\xA9",
         with([](auto& b) { b.EMail = std::string(59, 'e'); })},
    };
    for (const Row& row : rows) {
        // Filled beforehand, so a field the parser forgot to reset would show up as "stale" in the
        // comparison.
        TServerBookmark read = Bookmark("stale");
        read.SealedPassword = "stale";
        EXPECT_TRUE(ParseServerLine(row.Line, read));
        EXPECT_EQ(Fields(read), Fields(row.Expected)) << row.Id;
    }
}

TEST(ServerLine, EncryptionIsOneLastPairThatAnOlderReaderSkips) {
    TServerBookmark b = Bookmark("Work;1");
    b.Server = "ftp.example.org";
    b.Port = 990;
    b.User = "alice";
    b.Description = "two\nlines %3B";
    b.Anonymous = true;
    b.Pasv = true;
    b.Encryption = EncryptionChoice::Plain;
    std::string plainLine;
    ASSERT_TRUE(FormatServerLine(b, plainLine));
    for (const EncryptionChoice choice :
         {EncryptionChoice::ExplicitIfAvailable, EncryptionChoice::RequireExplicit,
          EncryptionChoice::Implicit}) {
        b.Encryption = choice;
        std::string line;
        ASSERT_TRUE(FormatServerLine(b, line));
        // An older version skips the unknown pair and so reads exactly the plain line.
        EXPECT_EQ(line, plainLine + "Encryption=" + std::to_string(static_cast<int>(choice)) + ";");
        TServerBookmark read;
        ASSERT_TRUE(ParseServerLine(line, read));
        EXPECT_EQ(Fields(read), Fields(b)) << line;
    }
}

// CR LF is one line end, a CR or LF by itself another. In the mixed row "A;\n\r\n" therefore holds
// A and one blank line, and a blank line gives a bookmark with an empty name instead of being
// dropped.
TEST(ServerList, AcceptsEveryLineEnd) {
    struct Row {
        const char* Id;
        std::string Content;
        std::vector<std::string> Names;
    } rows[] = {
        {"empty file", "", {}},
        {"CR LF", "Name=A;\r\nName=B;\r\n", {"A", "B"}},
        {"lone LF", "Name=A;\nName=B;\n", {"A", "B"}},
        {"lone CR", "Name=A;\rName=B;\r", {"A", "B"}},
        {"no final line end", "Name=A;\r\nName=B;", {"A", "B"}},
        {"mixed, with blank lines",
         "Name=A;\n\r\nName=B;\r\rName=C;\n\r",
         {"A", "", "B", "", "C", ""}},
        {"byte order mark", "\xEF\xBB\xBFName=A;\r\n", {"A"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> names;
        for (const TServerBookmark& b : ParseServerList(row.Content))
            names.push_back(b.Name);
        EXPECT_EQ(names, row.Names) << row.Id;
    }

    // The writer has one form: CR LF behind each line, the last one too.
    std::string content, a, b;
    ASSERT_TRUE(FormatServerList({Bookmark("A"), Bookmark("B")}, content));
    ASSERT_TRUE(FormatServerLine(Bookmark("A"), a) && FormatServerLine(Bookmark("B"), b));
    EXPECT_EQ(content, a + "\r\n" + b + "\r\n");
}

class ServerFile : public ::testing::Test {
protected:
    // Declared first, because the two paths below are built from it when the fixture is made.
    TempDir dir_{"tern-store"};
    fs::path file_ = dir_.Path() / kServerFileName;
    // Lies in two directories that do not exist yet, so the first save that needs a key has to
    // make them.
    fs::path keyFile_ = dir_.Path() / "config" / "ftptern" / "password.key";

    TServerBookmark WithSecret(std::string name) const {
        TServerBookmark b = Bookmark(std::move(name));
        b.User = "alice";
        b.Password = kSecret;
        return b;
    }
};

TEST_F(ServerFile, SavedPasswordsAreOnlyEverProtected) {
    const std::vector<TServerBookmark> servers = {WithSecret("one"), Bookmark("none"),
                                                  WithSecret("two")};
    const ServerFileWriteResult written = WriteServerFile(file_, servers, keyFile_);
    ASSERT_TRUE(written.Ok) << written.Problem;

    const std::string content = ReadFile(file_);
    EXPECT_EQ(content.find("Tr0ub4dor"), std::string::npos) << content;
    EXPECT_NE(content.find(";Password=sbx3:"), std::string::npos) << content;
    // The user alone may read the list, the key and the two directories made for the key.
    EXPECT_EQ(ModeOf(file_), 0600u);
    EXPECT_EQ(ModeOf(keyFile_), 0600u);
    EXPECT_EQ(ModeOf(keyFile_.parent_path()), 0700u);
    EXPECT_EQ(ModeOf(keyFile_.parent_path().parent_path()), 0700u);
    EXPECT_EQ(fs::file_size(keyFile_), PasswordKey::kSize);

    const ServerFileReadResult read = ReadServerFile(file_, keyFile_);
    ASSERT_TRUE(read.Ok) << read.Problem;
    ASSERT_EQ(read.Servers.size(), 3u);
    for (std::size_t i = 0; i < servers.size(); ++i)
        EXPECT_EQ(Fields(read.Servers[i]), Fields(servers[i])) << i;

    // The key made by the first save serves the next.
    const std::string key = ReadFile(keyFile_);
    // A new key here would leave the values sealed before it unreadable, among them those in
    // copies of the list.
    ASSERT_TRUE(WriteServerFile(file_, servers, keyFile_).Ok);
    EXPECT_EQ(ReadFile(keyFile_), key);

    std::string line;
    // With a password to save and no key, formatting fails and leaves the line empty, so the plain
    // text cannot slip out.
    EXPECT_FALSE(FormatServerLine(WithSecret("no key"), line, nullptr));
    EXPECT_TRUE(line.empty());
}

// Password and SealedPassword take turns: a value that opens fills the first and clears the
// second, one that does not open is kept in the second letter for letter.
TEST_F(ServerFile, PasswordThatDoesNotOpenIsKeptSealed) {
    ASSERT_TRUE(WriteServerFile(file_, {WithSecret("s")}, keyFile_).Ok);
    const std::string sealedContent = ReadFile(file_);
    const std::string otherKey = (dir_.Path() / "other.key").string();
    std::string problem;
    ASSERT_TRUE(ObtainPasswordKey(otherKey, problem)) << problem;

    // Another base64 character in the nonce: still the protected shape, but it no longer opens.
    std::string tampered = sealedContent;
    char& changed = tampered[tampered.find("sbx2:") + 20];
    changed = changed == 'A' ? 'B' : 'A';
    WriteFile(dir_.Path() / "tampered.TXT", tampered);
    struct Row {
        const char* Id;
        fs::path File;
        std::string KeyFile;
    } rows[] = {
        {"another user's key", file_, otherKey},
        {"no key file", file_, (dir_.Path() / "missing.key").string()},
        {"altered value", dir_.Path() / "tampered.TXT", keyFile_.string()},
    };
    const fs::path resaved = dir_.Path() / "resaved.TXT";
    for (const Row& row : rows) {
        const ServerFileReadResult read = ReadServerFile(row.File, row.KeyFile);
        ASSERT_TRUE(read.Ok) << row.Id;
        ASSERT_EQ(read.Servers.size(), 1u) << row.Id;
        EXPECT_EQ(read.Servers[0].Password, "") << row.Id;
        EXPECT_EQ(read.Servers[0].SealedPassword, PasswordValue(ReadFile(row.File))) << row.Id;
        // Saving must put the value back although it did not open; otherwise one save with a
        // missing or different key would destroy the password.
        ASSERT_TRUE(WriteServerFile(resaved, read.Servers, row.KeyFile).Ok) << row.Id;
        EXPECT_EQ(PasswordValue(ReadFile(resaved)), PasswordValue(ReadFile(row.File))) << row.Id;
    }

    // Saved under the wrong key, the sealed value survives for the right one.
    ServerFileReadResult elsewhere = ReadServerFile(file_, otherKey);
    // The edit is to a field outside the binding of host, port, user and encryption, so the right
    // key can still open the value.
    elsewhere.Servers[0].Description = "edited on another machine";
    ASSERT_TRUE(WriteServerFile(file_, elsewhere.Servers, otherKey).Ok);
    const ServerFileReadResult home = ReadServerFile(file_, keyFile_);
    ASSERT_EQ(home.Servers.size(), 1u);
    EXPECT_EQ(home.Servers[0].Password, kSecret);
    EXPECT_EQ(home.Servers[0].SealedPassword, "");

    // Not saving the password any more drops the sealed value too.
    elsewhere.Servers[0].SavePassword = false;
    ASSERT_TRUE(WriteServerFile(file_, elsewhere.Servers, otherKey).Ok);
    EXPECT_EQ(ReadFile(file_).find(";Password="), std::string::npos);
}

// The destination is part of the seal: even with the right key, a value opens just for the host,
// port, user and encryption it was sealed for. An edited line must not send the password somewhere
// else.
TEST_F(ServerFile, PasswordOpensOnlyForItsOwnHostPortUserAndEncryption) {
    TServerBookmark sealed = WithSecret("s");
    sealed.Server = "ftp.example.org";
    sealed.Port = 2121;
    sealed.Encryption = EncryptionChoice::RequireExplicit;
    // Differs from the first in host, port and encryption but shares the user.
    TServerBookmark other = WithSecret("t");
    other.Password = "other secret";
    ASSERT_TRUE(WriteServerFile(file_, {sealed, other}, keyFile_).Ok);
    const std::string original = ReadFile(file_);
    const std::string value = PasswordValue(original);
    // Changes the first match, which is on the first line even for "User=alice;", found on both.
    // The text must occur, or replace throws.
    auto edited = [&](std::string_view from, std::string_view to) {
        std::string content = original;
        content.replace(content.find(from), from.size(), to);
        return content;
    };
    // The second line's value on the first line, and the other way round.
    std::string swapped = original;
    const std::string otherValue = PasswordValue(original, 1);
    // '#' is not a base64 character and holds the place. Writing the second value there at once
    // would leave two copies of it, and the next find would hit the first line.
    swapped.replace(swapped.find(value), value.size(), std::string(otherValue.size(), '#'));
    swapped.replace(swapped.find(otherValue), otherValue.size(), value);
    swapped.replace(swapped.find('#'), otherValue.size(), otherValue);
    struct Row {
        const char* Id;
        std::string Content;
        std::size_t Refused = 1; // lines from the first on whose value must not open
    } rows[] = {
        {"another host", edited("Server=ftp.example.org;", "Server=evil.example.net;")},
        {"host emptied", edited("Server=ftp.example.org;", "")},
        {"another port", edited("Port=2121;", "Port=21;")},
        {"port left out", edited("Port=2121;", "")},
        {"another user", edited("User=alice;", "User=mallory;")},
        {"user left out", edited("User=alice;", "")},
        {"encryption lowered to plain", edited("Encryption=2;", "Encryption=0;")},
        {"encryption left out", edited("Encryption=2;", "")},
        {"another encryption", edited("Encryption=2;", "Encryption=3;")},
        // The older form knows no encryption: relabelled, the value must not open as one.
        {"relabelled as the older form", edited("Password=sbx3:", "Password=sbx2:")},
        {"values swapped between bookmarks", swapped, 2},
    };
    const ServerFileReadResult unedited = ReadServerFile(file_, keyFile_);
    ASSERT_EQ(unedited.Servers.size(), 2u);
    ASSERT_EQ(unedited.Servers[0].Password, kSecret);
    const fs::path resaved = dir_.Path() / "resaved.TXT";
    for (const Row& row : rows) {
        WriteFile(file_, row.Content);
        const ServerFileReadResult read = ReadServerFile(file_, keyFile_);
        ASSERT_EQ(read.Servers.size(), 2u) << row.Id;
        ASSERT_TRUE(WriteServerFile(resaved, read.Servers, keyFile_).Ok) << row.Id;
        for (std::size_t i = 0; i < 2; ++i) {
            // An i below Refused is a changed line. With Refused at 1 the second line must still
            // open, so one altered bookmark does not spoil the rest.
            const bool refused = i < row.Refused;
            EXPECT_EQ(read.Servers[i].Password, refused ? "" : "other secret") << row.Id << i;
            if (refused) {
                // A refused value is written back unchanged, so undoing the edit would let it open
                // again.
                EXPECT_EQ(PasswordValue(ReadFile(resaved), i), PasswordValue(row.Content, i))
                    << row.Id << i;
            }
        }
    }
}

// The sealed text follows its state: unopened, it is carried along untouched whatever the bookmark
// now says; opened, the save seals the password for the new destination.
TEST_F(ServerFile, ChangedDestinationKeepsAnUnopenedValueAndResealsAnOpenedOne) {
    TServerBookmark bookmark = WithSecret("s");
    bookmark.Server = "old.example.org";
    ASSERT_TRUE(WriteServerFile(file_, {bookmark}, keyFile_).Ok);
    const std::string value = PasswordValue(ReadFile(file_));
    const std::string otherKey = (dir_.Path() / "other.key").string();
    std::string problem;
    ASSERT_TRUE(ObtainPasswordKey(otherKey, problem)) << problem;

    // Edited where it does not open: the old value stays, and does not open for the new host.
    std::vector<TServerBookmark> unopened = ReadServerFile(file_, otherKey).Servers;
    unopened.at(0).Server = "new.example.org";
    ASSERT_TRUE(WriteServerFile(file_, unopened, otherKey).Ok);
    EXPECT_EQ(PasswordValue(ReadFile(file_)), value);
    EXPECT_EQ(ReadServerFile(file_, keyFile_).Servers.at(0).Password, "");

    // Edited where it opened: sealed anew for the new host, and only for that one.
    ASSERT_TRUE(WriteServerFile(file_, {bookmark}, keyFile_).Ok);
    std::vector<TServerBookmark> opened = ReadServerFile(file_, keyFile_).Servers;
    ASSERT_EQ(opened.at(0).Password, kSecret);
    opened[0].Server = "new.example.org";
    ASSERT_TRUE(WriteServerFile(file_, opened, keyFile_).Ok);
    EXPECT_EQ(ReadServerFile(file_, keyFile_).Servers.at(0).Password, kSecret);
    std::string content = ReadFile(file_);
    // Puts the old host back by hand. 15 is the length of "new.example.org", and the old name is
    // as long. If the old seal had been kept, it would open here.
    content.replace(content.find("new.example.org"), 15, "old.example.org");
    WriteFile(file_, content);
    EXPECT_EQ(ReadServerFile(file_, keyFile_).Servers.at(0).Password, "");
}

TEST_F(ServerFile, OlderFormsOpenForTheirOwnLineOnceAndAreSealedAnew) {
    // Sealed by separate programs over libsodium under TestKey(11): the oldest form by
    // secretbox with the key itself, the older bound form for ftp.example.org:2121 and
    // alice, today's form for the same and RequireExplicit.
    const std::string unbound =
        "sbx1:V7l+M0S36JS5fg9O0owcXB+jFpqvBJkFGEcBTPsd7WG6YZEitaHcnyVGHdS3gU3gBOzd";
    const std::string hostBound =
        "sbx2:ch5+VY+o1zezBAKwylMXlgLYIqYNJjzqYKh4IT6Wec8soGJwynbEPhRd6YdQNuIlomL8";
    const std::string current =
        "sbx3:oOXMdzThYWu0HXfR+lS7MSagJCY9vMUHmUBa15LMI6FcAH3pdw2+FGdBKFoBsWXPFixr+hY=";
    // The key file is made by hand, because the three values above were sealed under this key and
    // not one the program makes.
    fs::create_directories(keyFile_.parent_path());
    const PasswordKey key = TestKey(11);
    WriteFile(keyFile_, std::string(reinterpret_cast<const char*>(key.Bytes), PasswordKey::kSize));
    // The unbound value opens for whatever host and user stand beside it. hostBound is used twice:
    // on its own line, and on one for another host, where it must stay closed.
    const std::string lines[] = {
        "Name=old;Server=anywhere;Password=" + unbound + ";User=bob;",
        "Name=new;Server=ftp.example.org;Port=2121;Password=" + hostBound + ";User=alice;",
        "Name=now;Server=ftp.example.org;Port=2121;Password=" + current +
            ";User=alice;Encryption=2;",
        "Name=moved;Server=elsewhere.example.org;Port=2121;Password=" + hostBound + ";User=alice;",
    };
    std::string list;
    for (const std::string& line : lines)
        list += line + "\r\n";
    WriteFile(file_, list);

    // In the order of the lines; the empty one is the value moved to another host. The ';' and '='
    // inside are part of the passwords.
    const std::string expected[] = {"0ld=s3cret;", "n3w=s3cret;", "thr33=s3cret;", ""};
    const ServerFileReadResult read = ReadServerFile(file_, keyFile_);
    ASSERT_EQ(read.Servers.size(), 4u);
    EXPECT_TRUE(read.OlderPasswordsOpened);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(read.Servers[i].Password, expected[i]) << i;
    // Not for this host: it never opened, and stays exactly as it was.
    EXPECT_EQ(read.Servers[3].SealedPassword, hostBound);

    // Saving is what turns the opened values into today's form. The fourth stays in the old one,
    // as there is no password to seal.
    ASSERT_TRUE(WriteServerFile(file_, read.Servers, keyFile_).Ok);
    const std::string content = ReadFile(file_);
    EXPECT_EQ(content.find(unbound), std::string::npos) << content;
    EXPECT_EQ(content.find("sbx2:"), content.find(hostBound)) << content;
    EXPECT_EQ(PasswordValue(content, 3), hostBound) << content;
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(PasswordValue(content, i).starts_with("sbx3:")) << content;
    const ServerFileReadResult again = ReadServerFile(file_, keyFile_);
    ASSERT_EQ(again.Servers.size(), 4u);
    EXPECT_FALSE(again.OlderPasswordsOpened) << "sealed anew once is enough";
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(again.Servers[i].Password, expected[i]) << i;

    // Now bound: moved to another host or made plain, the rewritten values no longer open.
    std::string moved = content;
    // The lengths 15 and 13 are those of the texts searched for. The host of the first line
    // changes, which its old form would have allowed, and the encryption of the third.
    moved.replace(moved.find("Server=anywhere"), 15, "Server=elsewhere");
    moved.replace(moved.find("Encryption=2;"), 13, "Encryption=0;");
    WriteFile(file_, moved);
    const ServerFileReadResult edited = ReadServerFile(file_, keyFile_);
    ASSERT_EQ(edited.Servers.size(), 4u);
    EXPECT_EQ(edited.Servers[0].Password, "");
    EXPECT_EQ(edited.Servers[2].Password, "");
    // The moved value does not open, and the second line is in today's form by now, so nothing
    // older opened.
    EXPECT_FALSE(edited.OlderPasswordsOpened);
}

// A password that merely resembles a sealed value must be taken as typed, or the user's own
// password would be lost as one that cannot be opened.
TEST(ProtectedPassword, PlainValueThatLooksProtectedStaysPlain) {
    const PasswordKey key = TestKey(3);
    const PasswordBinding binding = {"h", 21, "u", EncryptionChoice::RequireExplicit};
    const std::string real = ProtectPassword("x", binding, key);
    std::vector<std::string> lookalikes = {
        real.substr(0, 40), // what an older reader's cut leaves
    };
    // Each prefix is tried with each body. 36 letters of base64 hold 27 bytes and 108 hold 81,
    // which lie on either side of the sizes a seal can have.
    for (const char* prefix : {"sbx1:", "sbx2:", "sbx3:"})
        for (const std::string& body : {
                 std::string(), std::string("abc"),
                 std::string(36, 'A'),            // base64, but too short to be sealed
                 std::string(35, 'A'),            // fills the field exactly
                 real.substr(5, real.size() - 6), // broken padding
                 real.substr(5) + "=",            // padding beyond the end
                 std::string(108, 'A')            // one byte more than the longest seal
             })
            lookalikes.push_back(prefix + body);
    for (const std::string& plain : lookalikes) {
        TServerBookmark read;
        // The key is passed, so being taken as plain is due to the shape and not to a missing key.
        ParseServerLine("Password=" + plain + ";", read, &key);
        EXPECT_EQ(read.Password, CutField(plain, TServerBookmark::kPasswordMax)) << plain;
        EXPECT_EQ(read.SealedPassword, "") << plain;
    }
    EXPECT_TRUE(IsProtectedPassword(real));
    EXPECT_EQ(OpenPassword(real, binding, key).value_or("not opened"), "x");
    EXPECT_FALSE(OpenPassword(real, binding, TestKey(4)));
}

TEST_F(ServerFile, MissingFileIsAnEmptyListAndAnUnreadableOneAnError) {
    // No file yet is the normal first start: Ok with an empty list, not a problem to report.
    const ServerFileReadResult missing = ReadServerFile(file_, keyFile_);
    EXPECT_TRUE(missing.Ok);
    EXPECT_TRUE(missing.Servers.empty());
    EXPECT_FALSE(fs::exists(keyFile_)) << "reading never creates the key";

    const fs::path plainFile = dir_.Path() / "not-a-directory";
    WriteFile(plainFile, "x");
    // A directory in the file's place and a path below a plain file: something is there in both
    // cases, and treating it as an empty list could hide the user's bookmarks.
    fs::create_directory(file_);
    for (const fs::path& path : {file_, plainFile / kServerFileName}) {
        const ServerFileReadResult unreadable = ReadServerFile(path, keyFile_);
        EXPECT_FALSE(unreadable.Ok) << path;
        EXPECT_TRUE(unreadable.Servers.empty()) << path;
        EXPECT_NE(unreadable.Problem.find(path.string()), std::string::npos) << unreadable.Problem;
    }
}

TEST_F(ServerFile, FailedSaveLeavesTheOldListAndSaysWhy) {
    // A plain password and two kinds of line end: a rewritten list would differ in these bytes, so
    // equality shows that the old one is still there.
    const std::string old = "Name=Old;Server=keep;Password=plain;\r\nName=Second;\n";
    const fs::path plainFile = dir_.Path() / "not-a-directory";
    WriteFile(plainFile, "x");
    // Far more than the 4096 bytes the limit below allows, so the write breaks off in the middle
    // of the list.
    std::vector<TServerBookmark> many(200, WithSecret("new"));
    std::string problem;
    // Makes the key before the rows run, so the limited save fails on the list and not on the key,
    // and the config directory is already in the count of entries.
    ASSERT_TRUE(ObtainPasswordKey(keyFile_, problem)) << problem;

    struct Row {
        const char* Id;
        fs::path File;
        std::string KeyFile;
        std::vector<TServerBookmark> Servers;
        bool RootSkips = false;
        bool Limit = false; // writes stop at a file-size limit, root or not
    };
    const Row rows[] = {
        {"directory is a file", plainFile / kServerFileName, keyFile_, {Bookmark("n")}},
        {"key cannot be made", file_, (plainFile / "password.key").string(), {WithSecret("n")}},
        {"write stops half-way", file_, keyFile_, many, false, true},
        {"file is read-only", file_, keyFile_, {Bookmark("n")}, true},
    };
    for (const Row& row : rows) {
        if (row.RootSkips && geteuid() == 0) continue; // permission bits do not stop root
        WriteFile(file_, old);
        // RootSkips doubles as the mark of the read-only row. The mode is set after the old list
        // is written, which a read-only file would refuse.
        fs::permissions(file_, row.RootSkips ? fs::perms::owner_read : fs::perms::owner_all);
        // Counts the entries before the save; a temporary file left behind would raise the number.
        const auto before = std::distance(fs::directory_iterator(dir_.Path()), {});

        ServerFileWriteResult written;
        if (row.Limit) {
            // The limit is lifted when this block ends, before the checks and the next row write
            // anything.
            ScopedFileSizeLimit limit(4096);
            written = WriteServerFile(row.File, row.Servers, row.KeyFile);
        } else {
            written = WriteServerFile(row.File, row.Servers, row.KeyFile);
        }

        EXPECT_FALSE(written.Ok) << row.Id;
        EXPECT_FALSE(written.Problem.empty()) << row.Id;
        EXPECT_EQ(written.Problem.find("Tr0ub4dor"), std::string::npos) << row.Id;
        EXPECT_EQ(ReadFile(file_), old) << row.Id;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), {}), before)
            << row.Id << ": a new file was left behind";
        // Gives write permission back, so that the next row can write the old list again.
        fs::permissions(file_, fs::perms::owner_all);
    }
}

TEST_F(ServerFile, DamagedKeyIsNeverReplaced) {
    fs::create_directories(keyFile_.parent_path());
    // Overwriting a key that looks damaged would make the values sealed under it impossible to
    // open, so the save fails and leaves the key file alone.
    WriteFile(keyFile_, "short");
    const ServerFileWriteResult written = WriteServerFile(file_, {WithSecret("s")}, keyFile_);
    EXPECT_FALSE(written.Ok);
    EXPECT_NE(written.Problem.find("damaged"), std::string::npos) << written.Problem;
    EXPECT_EQ(ReadFile(keyFile_), "short");
    // The save stopped before it made a list, so there is none without its passwords.
    EXPECT_FALSE(fs::exists(file_));
    // A list without passwords needs no key.
    EXPECT_TRUE(WriteServerFile(file_, {Bookmark("n")}, keyFile_).Ok);
}

TEST_F(ServerFile, LivesBesideTheProgramOnlyWhereAListIsAlreadyThere) {
    const fs::path config = dir_.Path() / "config";
    // Program folders, each with a stand-in for the executable.
    const fs::path portable = dir_.Path() / "portable", build = dir_.Path() / "build";
    const fs::path readOnly = dir_.Path() / "ro", readOnlyEmpty = dir_.Path() / "ro-empty";
    for (const fs::path& program : {portable, build, readOnly, readOnlyEmpty}) {
        fs::create_directory(program);
        WriteFile(program / "ftptern", "x");
    }
    for (const fs::path& program : {portable, readOnly})
        WriteFile(program / kServerFileName, "Name=kept;\r\n");
    // Done last, since nothing can be written into these folders afterwards. The read-only folder
    // with a list still counts, the one without does not.
    for (const fs::path& program : {readOnly, readOnlyEmpty})
        fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
    // An existing list beside the program wins, even where the folder is read-only. Otherwise the
    // configuration directory is used, also when the program folder is missing or is a file; with
    // no configuration directory known, the program folder is left.
    struct Row {
        fs::path ApplicationDir;
        fs::path ConfigDir;
        fs::path Expected;
    } rows[] = {
        {portable, config, portable / kServerFileName},
        {portable.string() + "/", config, portable / kServerFileName},
        {readOnly, config, readOnly / kServerFileName},
        {build, config, config / kServerFileName},
        {readOnlyEmpty, config, config / kServerFileName},
        {dir_.Path() / "gone", config, config / kServerFileName},
        {build / "ftptern", config, config / kServerFileName},
        {build, "", build / kServerFileName}, // no home is known
    };
    for (const Row& row : rows)
        EXPECT_EQ(ServerFileLocation(row.ApplicationDir, row.ConfigDir), row.Expected.string())
            << row.ApplicationDir << " / " << row.ConfigDir;

    // The first save makes the configuration directory, for the user alone, and leaves
    // the program folder as it was.
    const fs::path fallback = ServerFileLocation(build, config / "ftptern");
    // The configuration directory does not exist yet, so both levels of it are made by this save.
    ASSERT_TRUE(WriteServerFile(fallback, {Bookmark("n")}, keyFile_).Ok);
    EXPECT_EQ(ModeOf(config), 0700u);
    EXPECT_EQ(ModeOf(config / "ftptern"), 0700u);
    EXPECT_EQ(ModeOf(fallback), 0600u);
    EXPECT_FALSE(fs::exists(build / kServerFileName));
    // The list now in place does not change the answer, so the next start finds it.
    EXPECT_EQ(ServerFileLocation(build, config / "ftptern"), fallback.string());
    // Without write permission the files inside could not be removed with the temporary directory.
    for (const fs::path& program : {readOnly, readOnlyEmpty})
        fs::permissions(program, fs::perms::owner_all);
}

// Bookmarks named by their first letter, at the host the whole text names: "b2" is "b"
// edited to another host.
std::vector<TServerBookmark> Listed(std::initializer_list<const char*> texts) {
    std::vector<TServerBookmark> list;
    for (const char* text : texts) {
        // "b2" gives the name "b" and the host "b2", so an edit keeps the name and changes the
        // host.
        TServerBookmark bookmark = Bookmark(std::string(1, text[0]));
        bookmark.Server = text;
        list.push_back(bookmark);
    }
    return list;
}

std::vector<std::string> Hosts(const std::vector<TServerBookmark>& list) {
    std::vector<std::string> hosts;
    for (const TServerBookmark& bookmark : list)
        hosts.push_back(bookmark.Server);
    return hosts;
}

// Base is the list both copies started from; what differs between it and Mine is applied to
// Theirs. Their order is kept and new entries go behind it: a, c from them and b from here give a,
// c, b. An edit wins over a deletion, whichever side made it.
TEST(MergeServerLists, AppliesThisCopysChangesToWhatAnotherCopySaved) {
    struct Row {
        const char* Label;
        std::vector<TServerBookmark> Base, Mine, Theirs;
        std::vector<std::string> Expected;
    };
    // In the twins row, Base holds "a" twice and Mine once: one deletion, so one of their two goes
    // and not both. With Base empty, everything in Mine counts as added.
    const Row rows[] = {
        {"each adds one", Listed({"a"}), Listed({"a", "b"}), Listed({"a", "c"}), {"a", "c", "b"}},
        {"deleted here, added there",
         Listed({"a", "b"}),
         Listed({"a"}),
         Listed({"a", "b", "c"}),
         {"a", "c"}},
        {"edited here, in its place",
         Listed({"a", "b", "c"}),
         Listed({"a", "b2", "c"}),
         Listed({"a", "b", "c", "d"}),
         {"a", "b2", "c", "d"}},
        {"edited here, deleted there: the edit stays",
         Listed({"a", "b"}),
         Listed({"a", "b2"}),
         Listed({"a"}),
         {"a", "b2"}},
        {"deleted here, edited there: their edit stays",
         Listed({"a", "b"}),
         Listed({"a"}),
         Listed({"a", "b3"}),
         {"a", "b3"}},
        {"both add the same", Listed({"a"}), Listed({"a", "b"}), Listed({"a", "b"}), {"a", "b"}},
        {"both make the same edit",
         Listed({"a", "b"}),
         Listed({"a", "b2"}),
         Listed({"a", "b2"}),
         {"a", "b2"}},
        {"both delete the same", Listed({"a", "b"}), Listed({"a"}), Listed({"a"}), {"a"}},
        {"twins, one deleted here",
         Listed({"a", "a"}),
         Listed({"a"}),
         Listed({"a", "a", "c"}),
         {"a", "c"}},
        {"nothing changed here", Listed({"a", "b"}), Listed({"a", "b"}), Listed({"c"}), {"c"}},
        {"the first read", {}, {}, Listed({"a", "b"}), {"a", "b"}},
        {"the first save", {}, Listed({"a"}), {}, {"a"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label);
        EXPECT_EQ(Hosts(MergeServerLists(row.Base, row.Mine, row.Theirs)), row.Expected);
    }
}

// XDG_CONFIG_HOME counts when it is an absolute path; a relative, empty or unset one falls back to
// .config under HOME.
TEST(UserConfigDirectory, FollowsXdgConfigHomeThenHome) {
    struct Row {
        const char* Xdg;
        std::string Expected;
    } rows[] = {
        {"/cfg", "/cfg/ftptern"},
        {"/cfg/", "/cfg/ftptern"},
        {"relative", "/home/u/.config/ftptern"},
        {"", "/home/u/.config/ftptern"},
        {nullptr, "/home/u/.config/ftptern"},
    };
    ScopedEnvironment environment;
    environment.Set("HOME", "/home/u");
    for (const Row& row : rows) {
        environment.Set("XDG_CONFIG_HOME", row.Xdg);
        EXPECT_EQ(UserConfigDirectory(), row.Expected) << (row.Xdg ? row.Xdg : "(unset)");
        EXPECT_EQ(PasswordKeyFile(), row.Expected + "/password.key");
    }
}

} // namespace
