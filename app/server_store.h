#pragma once
// The server list file "ftplist.TXT": one line per bookmark, each a run of key=value
// pairs that all end in ";", read and written in list order.
//
// Values that hold ";", a line break or an escape-like "%" are written with the escapes
// "%3B" (;), "%0D" (CR), "%0A" (LF) and "%25" (%). The reader undoes exactly these four
// sequences and keeps any other "%" as it is, and the writer escapes a "%" only where it
// would otherwise be read as one of them. A line from a version without escapes (which
// could not hold ";" or a line break at all) therefore reads as before, Windows paths and
// their backslashes included, unless a value holds one of those four sequences verbatim.
// Backslash escapes would misread such files: "C:\new" holds "\n", "\\srv" holds "\\",
// and a path ending in "\" meets the ";" that ends its pair. The "Password" value is never
// escaped: the protected form of password_protection.h needs none, so a plain password of
// an older file is taken exactly as it stands.

#include "app/password_protection.h"
#include "app/server_file_location.h"
#include "dialogs/server_bookmark.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The "Password" value of a bookmark whose password lives in the desktop keyring. It has
// the exact shape of a sealed password of the older bound form (sbx2: and the base64 of an
// all-zero nonce and tag around nothing), so builds that know the sealed forms keep it as a
// value they cannot open and ask for the password; it opens under no key, and a plain
// password can never be it, being longer than a password field.
inline constexpr std::string_view kKeyringPasswordMarker =
    "sbx2:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";

// True when the bookmark's saved password is in the keyring rather than in the list.
inline bool HoldsKeyringPassword(const TServerBookmark& bookmark) {
    return bookmark.SavePassword && bookmark.Password.empty() &&
           bookmark.SealedPassword == kKeyringPasswordMarker;
}

// Where and how a bookmark's password is sent, as the line reads back from the file: an
// empty user or port 0 is not written and reads as the default. A sealed password belongs
// to all four values; one in the keyring is kept under the first three (see KeyFor).
struct BookmarkDestination {
    std::string Server;
    std::int32_t Port;
    std::string User;
    EncryptionChoice Encryption;

    explicit BookmarkDestination(const TServerBookmark& bookmark);
    PasswordBinding Binding() const { return {Server, Port, User, Encryption}; }
    bool operator==(const BookmarkDestination&) const = default;
};

// Reads one line (without its line end) into bookmark, starting from InitServer: the
// first pair of each known key counts, unknown keys and pairs without "=" are skipped,
// missing keys keep their defaults, and text is cut to its field's length. A protected
// password opens with key for the line's own host, port, user and encryption; one that
// does not (no key, another user's, sealed for another destination or another encryption)
// is kept in SealedPassword and leaves Password empty, so the user is asked for it when
// connecting. A value of an older form opens for the line's own host, port and user and
// sets *olderForm (when given): the list must then be saved at once, so that the value is
// sealed anew, bound to the encryption too, and no longer lingers in the file. A line
// without "Encryption" is Plain (it predates TLS); a value other than 0 to 3 is
// RequireExplicit. True unless the line could not be read (it always can).
bool ParseServerLine(std::string_view line, TServerBookmark& bookmark,
                     const PasswordKey* key = nullptr, bool* olderForm = nullptr);

// Builds the line for bookmark, without a line end. A password to save is sealed with key
// for the bookmark's host, port, user and encryption (an opened one of an older form too);
// false, and no line, when there is one and no key (never a plain password). A
// SealedPassword is written back exactly as it was read. "Encryption" comes last and only
// when not Plain.
bool FormatServerLine(const TServerBookmark& bookmark, std::string& line,
                      const PasswordKey* key = nullptr);

// Every line of content in file order, a blank one included; lines end in CR LF, LF or a
// lone CR, and a line end at the very end starts no further line. A leading UTF-8 byte
// order mark is skipped.
std::vector<TServerBookmark> ParseServerList(std::string_view content,
                                             const PasswordKey* key = nullptr,
                                             bool* olderForm = nullptr);

// The file content for servers, each line ended by CR LF; false when a line cannot be
// built (a bookmark is never left out silently).
bool FormatServerList(const std::vector<TServerBookmark>& servers, std::string& content,
                      const PasswordKey* key = nullptr);

struct ServerFileReadResult {
    // False when the file is there but could not be read: Servers is then empty and
    // Problem says why. The caller must not save over that path until a later read
    // succeeds, or the user's list would be replaced by an empty or partial one. A
    // missing file is no failure: an empty list.
    bool Ok = true;
    std::vector<TServerBookmark> Servers;
    std::string Problem;
    // A password of an older form opened: save the list at once.
    bool OlderPasswordsOpened = false;
};

// Loads the server file at path; protected passwords open with the key in keyFile, which
// is only read, never created.
ServerFileReadResult ReadServerFile(const std::string& path,
                                    const std::string& keyFile = PasswordKeyFile());

struct ServerFileWriteResult {
    // False when the list was not saved: the old file is then untouched and Problem says
    // why, in words for the user (it never holds a password).
    bool Ok = true;
    std::string Problem;
};

// Saves servers to path: a new file of mode 0600 beside it, flushed, then renamed over
// it; missing directories are made with mode 0700. The key in keyFile is created when a
// password is first saved. An existing file without write permission is not replaced.
ServerFileWriteResult WriteServerFile(const std::string& path,
                                      const std::vector<TServerBookmark>& servers,
                                      const std::string& keyFile = PasswordKeyFile());

// This copy's own changes to the list, applied to what the file holds now, so that two
// copies of the program editing the list lose nothing of each other's. base is the list as
// this copy last read or wrote it, mine the list as this copy has it now, theirs the file's
// list now. A bookmark of base that mine no longer has was deleted here, and leaves theirs;
// one of mine that base lacks was added here and is appended, unless it stands where one of
// base stood (an edit): it then takes that one's place in theirs, or is appended where theirs
// no longer has it, so that no edit is lost. What another copy added just the same is not
// added twice. Everything else is as theirs has it.
std::vector<TServerBookmark> MergeServerLists(const std::vector<TServerBookmark>& base,
                                              const std::vector<TServerBookmark>& mine,
                                              std::vector<TServerBookmark> theirs);
