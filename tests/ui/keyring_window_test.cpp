// The window with a real desktop keyring (gnome-keyring-daemon on the test command's
// private bus, TERN_KEYRING_BUS): a password of today's list moves into it at the next
// save and is sent from it when connecting.

#include "tests/support/scripted_ftp_server.h"
#include "tests/ui/connected_window.h"
#include "tests/ui/window_scripts.h"
#include "tests/unit/keyring_fixture.h"

#include <fstream>
#include <iterator>

namespace {

using tern::test::Join;
using tern::test::kKeyringWaitMs;
using tern::test::kScriptedWaitMs;
using tern::test::Listing;
using tern::test::Login;
using tern::test::Quit;
using tern::test::ScriptedFtpServer;
using tern::test::UnixLine;
using tern::test::WaitFor;

// Checks that a password kept in the server file moves to the desktop keyring and still reaches
// the server. ListText reads the file anew at each call, so the test can poll until a save has
// landed. Deleting an unrelated bookmark causes that save; a double click then connects, and the
// scripted server compares the password it is sent.
class KeyringWindow : public tern::test::ConnectedWindow {
protected:
    std::string ListText() const {
        std::ifstream file((appDir_.path() + "/ftplist.TXT").toStdString(), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
};

TEST_F(KeyringWindow, APasswordOfTheListMovesIntoTheKeyringAndIsSentFromIt) {
    USE_KEYRING_BUS("TERN_KEYRING_BUS");
    const std::string password = "from-" + tern::test::OwnHost("keyring");
    ScriptedFtpServer server(
        Join({Login(password), Listing("/", UnixLine('-', "1", "f")), Quit()}));
    Start({Bookmark("S", server.Port(),
                    "User=tern;Password=" + password + ";Anonymous=0;SavePassword=1;"),
           Bookmark("Other", 1, "Anonymous=1;")});
    // Removing the other entry makes the list be saved while S itself, whose password has to
    // survive the move, stays untouched.
    SelectIn(form_->FTPView, {"Other"});
    form_->Delete1Click();
    ASSERT_TRUE(
        WaitFor([&] { return ListText().find(kKeyringPasswordMarker) != std::string::npos; },
                kKeyringWaitMs))
        << ListText();
    EXPECT_EQ(ListText().find(password), std::string::npos);
    EXPECT_TRUE(LogLines().contains("Passwords are kept in the desktop keyring")) << Said();

    DoubleClick("S");
    ASSERT_TRUE(WaitForListing(kScriptedWaitMs)) << Said();
    // No prompt came up, so the window found the password by itself after the file had lost it.
    EXPECT_TRUE(dialogs_.Prompts.empty());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    EXPECT_FALSE(form_->Log->toPlainText().contains(QString::fromStdString(password)));
}

} // namespace
