// A headless tour of the FTP engine until the window exists: logs in to the server
// named on the command line, makes, enters, leaves and removes a directory, sends
// a raw command and quits, printing the conversation as the window's log will.
//
//   ftptern_demo HOST PORT USER PASSWORD [passive]

#include "ftp/orca_ftp.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <string>

namespace {

void PrintLine(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD [passive]\n", argv[0]);
        return 2;
    }
    TOrcaFtp ftp;
    ftp.SetFtpServer(argv[1]);
    ftp.FtpPort = static_cast<std::uint16_t>(std::stoi(argv[2]));
    ftp.UserName = argv[3];
    ftp.UserPassword = argv[4];
    ftp.Passive = argc > 5 && std::string(argv[5]) == "passive";
    ftp.TimeOutConnect = 30;
    ftp.TimeOutArp = 20;
    int exitCode = 0;

    ftp.OnFtpInfo = [](TOrcaSocket*, FtpInfo info, const std::string& addinfo) {
        switch (info) {
        case ftpiSent:
        case ftpiReceived:
            if (!addinfo.empty()) PrintLine(addinfo);
            break;
        case ftpiConnected:
            PrintLine("  Connected to " + addinfo);
            break;
        case ftpiResolving:
            PrintLine(" Resolving " + addinfo);
            break;
        case ftpiCommandFailed:
            PrintLine("  (the server refused the command)");
            break;
        default:
            break;
        }
    };
    ftp.OnFtpError = [&exitCode](TOrcaSocket*, FtpError error, const std::string& addinfo) {
        PrintLine("Error " + std::to_string(int(error)) + ": " + addinfo);
        exitCode = 1;
    };
    ftp.OnLoggedIn = [&ftp](TOrcaSocket*) {
        if (ftp.Success()) ftp.MakeDirectory("tern-demo");
    };
    ftp.OnDirectoryCreated = [&ftp](TOrcaSocket*) { ftp.ChangeDirectory("tern-demo"); };
    ftp.OnDirectoryChanged = [&ftp](TOrcaSocket*) {
        if (ftp.InitialDirectory == "tern-demo")
            ftp.ChangeDirectory("..");
        else
            ftp.RemoveDirectory("tern-demo");
    };
    ftp.OnDirectoryDeleted = [&ftp](TOrcaSocket*) {
        ftp.SendCommand("NOOP");
        QTimer::singleShot(300, [&ftp] { ftp.Quit(); });
    };
    ftp.OnFtpQuit = [](TOrcaSocket*) { QCoreApplication::quit(); };

    if (!ftp.Connect()) return 1;
    app.exec();
    return exitCode;
}
