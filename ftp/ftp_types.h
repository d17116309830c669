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
};

enum TFtpInfoNeeded : std::uint8_t { ftpnHostname, ftpnUserId, ftpnPassword, ftpnAccount };

using TFtpInfoEvent =
    std::function<void(TOrcaSocket* Sender, FtpInfo info, const std::string& addinfo)>;
using TFtpErrorEvent =
    std::function<void(TOrcaSocket* Sender, FtpError error, const std::string& addinfo)>;
using TFtpInfoNeededEvent =
    std::function<void(TOrcaSocket* Sender, TFtpInfoNeeded need, std::string& value)>;
