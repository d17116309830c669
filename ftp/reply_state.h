#pragma once
// The reply states of the control connection: what the next final reply answers. The
// numbers are the classic ones of the component (0 the greeting, 100 idle); those from
// 26 on beside them are states of our own. Only TOrcaFtp::SetReplyState changes the
// state of a component.

#include <cstdint>

enum class ReplyStates : std::uint8_t {
    Greeting = 0,
    User = 1,
    Password = 2,
    Account = 3,
    Syst = 5,
    InitialDirectory = 6,
    ListingPwd = 7,
    ListingType = 8,
    LoginPassive = 9,
    ListingAddress = 10,
    Listing = 12,
    DownloadType = 20,
    DownloadAddress = 21,
    Retrieve = 22,
    ResumeType = 23,
    ResumeAddress = 24,
    DownloadRestart = 25,
    DownloadSize = 26, // SIZE after a resumed download
    RetrieveSize = 27, // SIZE before a download whose size the caller does not know
    UploadType = 30,
    UploadAddress = 31,
    Store = 32,
    ResumeUploadType = 33,
    ResumeUploadAddress = 34,
    UploadRestart = 35,
    UploadSize = 36, // SIZE after a resumed upload
    RenameFrom = 40,
    RenameTo = 41,
    SimpleCommand = 50, // CWD, MKD, RMD, DELE
    Quit = 60,
    Abort = 70,    // the replies an abort is owed
    Auth = 80,     // AUTH TLS
    Pbsz = 81,     // PBSZ 0
    Prot = 82,     // PROT P
    Features = 83, // FEAT
    Utf8 = 84,     // OPTS UTF8 ON
    Idle = 100,
};

// "Retrieve (22)", for the trace of state changes.
const char* ReplyStateName(ReplyStates state);
