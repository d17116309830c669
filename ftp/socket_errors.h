#pragma once
// The one table that turns a sockets error number into an FtpError code and the
// fixed English text that goes with it.

#include "ftp/ftp_types.h"

struct SocketErrorReport {
    FtpError Code;
    const char* Text;
};

SocketErrorReport ReportForSocketError(int socketError);
