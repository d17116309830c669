#pragma once
// Everything a further connection needs to log in as the browsing session did, without
// asking the user anything: the password as the user resolved it, the data mode that
// worked, and the certificate the user accepted this run.

#include "ftp/ftp_types.h"

#include <cstdint>
#include <optional>
#include <string>

struct ConnectionProfile {
    std::string Host;
    std::uint16_t Port = 21;
    std::string User;
    std::string Password;
    std::string Account;
    FtpEncryption Encryption = FtpEncryption::Plain;
    bool Passive = true;
    // The mode a fall-back found to work in the browsing session; overrides Passive.
    std::optional<bool> DataModeThatWorked;
    // "AB:CD:..." of the certificate the user accepted this run. A further connection
    // takes a certificate that verifies, or this one, and asks nobody about another.
    std::string AcceptedCertificateSha256;
    // The browsing session went on in the clear after the server refused AUTH TLS and
    // the user agreed: the further connections may do the same, unasked.
    bool UnencryptedAccepted = false;
    int TransferUnit = 256 * 1024;
    int ReplyTimeOut = 60;
    bool ModernListings = true;
    bool ListHiddenFiles = false;
    TTransferType TransferMode = BinaryTransfer;
    // Transfers at once on this server (the bookmark's "Simultaneous transfers").
    int MaxConnections = 2;
    static constexpr int kMinConnections = 1;
    static constexpr int kMaxConnections = 10;

    // What the per-server limits and the accepted certificate are kept by.
    std::string ServerKey() const;
};
