/*
 * Gives each reply state a fixed text made of its name and number, for use in trace lines. The
 * texts are string literals, so a caller may keep the pointer for as long as it likes and must not
 * free it. The numbers in them are written by hand and not derived from the enum, so a state
 * renamed or renumbered in the header needs its text changed here too.
 */
#include "ftp/reply_state.h"

const char* ReplyStateName(ReplyStates state) {
    // With no default label, a compiler that checks switches over an enum can warn when a new
    // state has no case here.
    switch (state) {
    case ReplyStates::Greeting:
        return "Greeting (0)";
    case ReplyStates::User:
        return "User (1)";
    case ReplyStates::Password:
        return "Password (2)";
    case ReplyStates::Account:
        return "Account (3)";
    case ReplyStates::Syst:
        return "Syst (5)";
    case ReplyStates::InitialDirectory:
        return "InitialDirectory (6)";
    case ReplyStates::ListingPwd:
        return "ListingPwd (7)";
    case ReplyStates::ListingType:
        return "ListingType (8)";
    case ReplyStates::LoginPassive:
        return "LoginPassive (9)";
    case ReplyStates::ListingAddress:
        return "ListingAddress (10)";
    case ReplyStates::Listing:
        return "Listing (12)";
    case ReplyStates::DownloadType:
        return "DownloadType (20)";
    case ReplyStates::DownloadAddress:
        return "DownloadAddress (21)";
    case ReplyStates::Retrieve:
        return "Retrieve (22)";
    case ReplyStates::ResumeType:
        return "ResumeType (23)";
    case ReplyStates::ResumeAddress:
        return "ResumeAddress (24)";
    case ReplyStates::DownloadRestart:
        return "DownloadRestart (25)";
    case ReplyStates::DownloadSize:
        return "DownloadSize (26)";
    case ReplyStates::RetrieveSize:
        return "RetrieveSize (27)";
    case ReplyStates::UploadType:
        return "UploadType (30)";
    case ReplyStates::UploadAddress:
        return "UploadAddress (31)";
    case ReplyStates::Store:
        return "Store (32)";
    case ReplyStates::ResumeUploadType:
        return "ResumeUploadType (33)";
    case ReplyStates::ResumeUploadAddress:
        return "ResumeUploadAddress (34)";
    case ReplyStates::UploadRestart:
        return "UploadRestart (35)";
    case ReplyStates::UploadSize:
        return "UploadSize (36)";
    case ReplyStates::RenameFrom:
        return "RenameFrom (40)";
    case ReplyStates::RenameTo:
        return "RenameTo (41)";
    case ReplyStates::SimpleCommand:
        return "SimpleCommand (50)";
    case ReplyStates::Quit:
        return "Quit (60)";
    case ReplyStates::Abort:
        return "Abort (70)";
    case ReplyStates::Auth:
        return "Auth (80)";
    case ReplyStates::Pbsz:
        return "Pbsz (81)";
    case ReplyStates::Prot:
        return "Prot (82)";
    case ReplyStates::Features:
        return "Features (83)";
    case ReplyStates::Utf8:
        return "Utf8 (84)";
    case ReplyStates::Idle:
        return "Idle (100)";
    }
    // Reached only by a value that matches no enumerator, such as 4 or 11 cast to ReplyStates,
    // which the uint8_t underlying type can hold. Even then the caller gets a printable text and
    // not a null pointer.
    return "unknown";
}
