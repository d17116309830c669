// ModernListings: FEAT and OPTS UTF8 ON after SYST, MLSD where FEAT lists MLST, and
// LIST again for the session once MLSD is refused.

#include "tests/engine/transfer_session.h"

#include <algorithm>

namespace tern::test {
namespace {

using Then = ScriptStep::Then;
using Data = ScriptStep::Data;

// The same two entries as in kListBody: the cdir and pdir lines stand for the directory itself and
// its parent and give no entry. One space ends the facts, so of the three spaces before "lead" two
// belong to the name, as does the one before CR LF. The semicolon inside the name must not be
// taken for the end of another fact.
constexpr const char* kMlsdBody = "type=cdir;modify=20200101000000; /pub\r\n"
                                  "type=pdir;modify=20200101000000; /\r\n"
                                  "type=file;size=10;modify=20200101000000;   lead;semi \r\n"
                                  "type=dir;modify=20200101000000; sub dir\r\n";
constexpr const char* kListBody = "-rw-r--r--   1 ftp ftp   10 Jan 01  2020   lead;semi \r\n"
                                  "drwxr-xr-x   2 ftp ftp 4096 Jan 01  2020 sub dir\r\n";
// What "LIST -a" adds: the directory itself and its parent, which give no entry.
const std::string kListAllBody = "drwxr-xr-x   3 ftp ftp 4096 Jan 01  2020 .\r\n"
                                 "drwxr-xr-x   9 ftp ftp 4096 Jan 01  2020 ..\r\n" +
                                 std::string(kListBody);

// An active-mode listing by `command` that delivers `body`.
std::vector<ScriptStep> Listing(const std::string& command, const std::string& body) {
    std::vector<ScriptStep> steps = ListingSteps(false, body);
    // Step 3 is LIST, after PWD, TYPE A and PORT. Only the expected command changes; its 150 and
    // the opening of the data connection stay.
    steps[3].expect = command;
    return steps;
}

// A listing's steps from its PORT on.
std::vector<ScriptStep> AfterTypeA(std::vector<ScriptStep> steps) {
    // Drops PWD and TYPE A, which the client does not repeat after a refused listing command.
    // `steps` must hold at least these two.
    steps.erase(steps.begin(), steps.begin() + 2);
    return steps;
}

// The server writes utf8 in lower case while the rows expect UTF8, and the facts after MLST keep
// their case.
const std::vector<ScriptStep> kFeatWithMlst = {
    {"FEAT", {"211-Features:\r\n MLST type*;size*;modify*;\r\n utf8\r\n211 End\r\n"}},
    {"OPTS UTF8 ON", {"200 Always in UTF8 mode.\r\n"}}};

struct Row {
    const char* Name;
    std::vector<ScriptStep> Steps; // after SYST: FEAT, then two listings
    Lines Features;
    // Compared once the listing is complete, so it is false for a refused MLSD that LIST replaced,
    // although Features still has MLST.
    bool Mlsd;           // the listings went by MLSD
    bool Hidden = false; // ListHiddenFiles
};

// Lists the directory twice in each row, the second time to show that the choice made in the first
// one lasts: after a refusal the script has no second MLSD or LIST -a. The rows share one expected
// file and directory, whichever command fetched them.
TEST(ModernListing, FeatDecidesBetweenMlsdAndList) {
    const Row rows[] = {
        {"mlsd",
         Join({kFeatWithMlst, Listing("MLSD", kMlsdBody), Listing("MLSD", kMlsdBody)}),
         {"MLST type*;size*;modify*;", "UTF8"},
         true},
        // The 500 costs no listing: LIST follows on a fresh PORT, and stays.
        {"mlsd refused",
         Join({kFeatWithMlst,
               {{"PWD", {"257 \"/pub\"\r\n"}},
                {"TYPE A", {"200 OK\r\n"}},
                {"PORT *", {"200 OK\r\n"}},
                {"MLSD", {"500 Unknown command.\r\n"}}},
               AfterTypeA(Listing("LIST", kListBody)),
               Listing("LIST", kListBody)}),
         {"MLST type*;size*;modify*;", "UTF8"},
         false},
        {"feat refused",
         Join({{{"FEAT", {"500 Unknown command.\r\n"}}},
               Listing("LIST", kListBody),
               Listing("LIST", kListBody)}),
         {},
         false},
        {"hidden files by LIST -a",
         Join({{{"FEAT", {"500 Unknown command.\r\n"}}},
               Listing("LIST -a", kListAllBody),
               Listing("LIST -a", kListAllBody)}),
         {},
         false,
         true},
        {"LIST -a refused",
         Join({{{"FEAT", {"500 Unknown command.\r\n"}}},
               {{"PWD", {"257 \"/pub\"\r\n"}},
                {"TYPE A", {"200 OK\r\n"}},
                {"PORT *", {"200 OK\r\n"}},
                {"LIST -a", {"501 Syntax error.\r\n"}}},
               AfterTypeA(Listing("LIST", kListBody)),
               Listing("LIST", kListBody)}),
         {},
         false,
         true},
        // MLSD shows dot files anyway.
        {"hidden files by MLSD",
         Join({kFeatWithMlst, Listing("MLSD", kMlsdBody), Listing("MLSD", kMlsdBody)}),
         {"MLST type*;size*;modify*;", "UTF8"},
         true,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // A plain EngineSession, since TransferSession logs in within its constructor and
        // ModernListings has to be set before the login for FEAT to follow SYST.
        EngineSession session(LoginScript(row.Steps));
        session.Ftp.ModernListings = true;
        session.Ftp.ListHiddenFiles = row.Hidden;
        session.LogIn();
        EXPECT_EQ(session.Ftp.Features, row.Features);
        EXPECT_EQ(session.Ftp.HasFeature("mlst"), !row.Features.empty());
        for (int listing = 0; listing < 2; ++listing) {
            // An index and not an iterator, because the log grows meanwhile. Counting from here
            // leaves out the first listing's ListingDone.
            const std::size_t before = session.Log.Lines.size();
            session.Ftp.ListDirectory();
            ASSERT_TRUE(WaitFor(
                [&] {
                    return std::count(session.Log.Lines.begin() + before, session.Log.Lines.end(),
                                      "ListingDone") == 1 ||
                           session.Log.Has("quit");
                },
                kWaitMs));
            // Gives a second ListingDone time to show up, which the count below would then catch.
            EngineSession::Settle();
            EXPECT_EQ(std::count(session.Log.Lines.begin() + before, session.Log.Lines.end(),
                                 "ListingDone"),
                      1);
            EXPECT_EQ(session.Ftp.ListingIsMlsd, row.Mlsd);
            EXPECT_EQ(session.Ftp.ListingFiles, Lines{"  lead;semi "});
            EXPECT_EQ(session.Ftp.ListingDirs, Lines{"sub dir"});
        }
        EXPECT_TRUE(session.Server.ScriptDone());
        EXPECT_EQ(session.Server.Mismatches(), Lines{});
    }
}

} // namespace
} // namespace tern::test
