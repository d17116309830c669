#pragma once
// Pieces of scripted-server conversations that window tests put together.

#include "tests/support/scripted_ftp_server.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace tern::test {

// The bookmark fields of user "tern" with a saved password, as Login() expects them.
inline const std::string kTern = "User=tern;Password=pw;Anonymous=0;SavePassword=1;";

// password "*": any.
inline Script Login(const std::string& password = "*") {
    return {{"", {"220 Scripted\r\n"}},
            {"USER tern", {"331 Password\r\n"}},
            {"PASS " + password, {"230 In\r\n"}},
            {"SYST", {"215 UNIX Type: L8\r\n"}},
            // Today's login asks for the features; a server may well not know FEAT.
            {"FEAT", {"500 Unknown command\r\n"}}};
}

// PWD answered with dir, then an active-mode LIST (or list, "LIST -a") that delivers body.
inline Script Listing(const std::string& dir, const std::string& body,
                      const std::string& list = "LIST") {
    using Then = ScriptStep::Then;
    using Data = ScriptStep::Data;
    return {{"PWD", {"257 \"" + dir + "\" is current\r\n"}},
            {"TYPE A", {"200 Type set\r\n"}},
            {"PORT *", {"200 Port ok\r\n"}},
            {list, {"150 Here it comes\r\n"}, Then::Continue, Data::Open},
            {"", {}, Then::Continue, Data::Send, body},
            {"", {}, Then::Continue, Data::Close},
            {"", {"226 Done\r\n"}}};
}

// An active-mode download of path that delivers bytes, announced with its size.
inline Script Download(const std::string& path, const std::string& bytes) {
    using Then = ScriptStep::Then;
    using Data = ScriptStep::Data;
    return {{"TYPE I", {"200 Ok\r\n"}},
            {"PORT *", {"200 Ok\r\n"}},
            {"RETR " + path,
             {"150 Opening (" + std::to_string(bytes.size()) + " bytes)\r\n"},
             Then::Continue,
             Data::Open},
            {"", {}, Then::Continue, Data::Send, bytes},
            {"", {}, Then::Continue, Data::Close},
            {"", {"226 Done\r\n"}}};
}

// Download of a file whose size no listing gave (a link): SIZE asks for it first.
inline Script UnsizedDownload(const std::string& path, const std::string& bytes) {
    Script steps = Download(path, bytes);
    steps.insert(steps.begin() + 1,
                 {"SIZE " + path, {"213 " + std::to_string(bytes.size()) + "\r\n"}});
    return steps;
}

inline Script Quit() {
    return {{"QUIT", {"221 Bye\r\n"}, ScriptStep::Then::Close}};
}

inline std::string UnixLine(char kind, const std::string& size, const std::string& name) {
    return std::string(1, kind) + "rwxr-xr-x   1 owner    staff   " + size + " Jan  5 10:00 " +
           name + "\r\n";
}

} // namespace tern::test
