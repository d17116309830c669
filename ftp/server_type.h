#pragma once

#include "ftp/ftp_types.h"

#include <string_view>

// The listing style of a server, judged from its reply to SYST.
TFTPServerType ServerTypeFromSystReply(std::string_view replyLine);
