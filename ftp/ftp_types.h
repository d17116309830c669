#pragma once
// The enumerations and event types that the FTP component shares with its users.

#include <cstdint>
#include <functional>
#include <string>

class TOrcaSocket;

enum TTransferType : std::uint8_t { BinaryTransfer = 0, AsciiTransfer = 1 };

enum TFTPServerType : std::uint8_t {
    ftpstDefault,
    ftpstAutoDetect,
    ftpstUNIX,
    ftpstULTRIX,
    ftpstU5000,
    ftpstSINTFTPD,
    ftpstVmsMultinet,
    ftpstVmsUcx,
    ftpstMVS,
    ftpstMacFtpd,
    ftpstClix,
    ftpstQVT,
    ftpstNCSA,
    ftpstChameleon,
    ftpstVM,
    ftpstVMVPS,
};

enum FtpInfo : std::uint8_t {
    ftpiConnected,
    ftpiDisconnected,
    ftpiResolving,
    ftpiResolved,
    ftpiReceived,
    ftpiSent,
    ftpiBusy,
    ftpiProgress,
    ftpiReserved,
    ftpiTransferDone,
    ftpiListingReady,
    ftpiLoggedIn,
    ftpiSize,
    ftpiCommandFailed,
    ftpiListingLine,
    // Beyond the classic set: the control connection is now encrypted (addinfo: the
    // log line with version and cipher), or stays plain because the server refused
    // TLS (addinfo: the log line saying so).
    ftpiSecured,
    ftpiNotSecured,
    // A name with more than one address: the connect to this one begins (addinfo:
    // "Trying ::1 port 21"). A data connection of one mode could not be made and the
    // transfer goes on in the other (addinfo: the log line saying why and which).
    ftpiTrying,
    ftpiDataFallback,
};

enum FtpError : std::uint8_t {
    ftpeNone,
    ftpeWinsockInit,
    ftpeNetworkDown,
    ftpeInvalidAddress,
    ftpeInternal,
    ftpeWinsockGeneral,
    ftpeConnectionAborted,
    ftpeConnectionReset,
    ftpeTimeOut,
    ftpeOutOfSockets,
    ftpeNetworkUnreachable,
    ftpeAddressNotAvailable,
    ftpeConnectionRefused,
    ftpeUnexpectedReply,
    ftpeCanceled,
    ftpeUnknown,
    ftpeAddressResolution,
    ftpeConnectionClosed,
    ftpeHostUnreachable,
    ftpeNoServer,
    ftpeReserved20,
    ftpeLocalFileOpen,
    ftpeLocalFileWrite,
    ftpeLocalFileRead,
    ftpeNoRemoteFile,
    ftpeReserved25,
    ftpeServerDown,
    ftpeAccessDenied,
    ftpeDataTransfer,
    // Beyond the classic set: TLS could not be set up or was refused where it is
    // required, or the user did not accept the server's certificate; addinfo says why.
    ftpeSecureConnection,
};

// How a session is protected: plain FTP; AUTH TLS, going on in the clear when the
// server refuses it; AUTH TLS or nothing; TLS from the first byte (port 990).
enum class FtpEncryption : std::uint8_t { Plain, ExplicitIfAvailable, RequireExplicit, Implicit };

enum TFtpInfoNeeded : std::uint8_t { ftpnHostname, ftpnUserId, ftpnPassword, ftpnAccount };

using TFtpInfoEvent =
    std::function<void(TOrcaSocket* Sender, FtpInfo info, const std::string& addinfo)>;
using TFtpErrorEvent =
    std::function<void(TOrcaSocket* Sender, FtpError error, const std::string& addinfo)>;
using TFtpInfoNeededEvent =
    std::function<void(TOrcaSocket* Sender, TFtpInfoNeeded need, std::string& value)>;
