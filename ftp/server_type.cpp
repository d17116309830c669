#include "ftp/server_type.h"

#include <string>

TFTPServerType ServerTypeFromSystReply(std::string_view replyLine) {
    if (!replyLine.empty() && replyLine[0] == '5') return ftpstDefault;
    // The system name follows the code and its blank: "215 UNIX Type: L8".
    std::string text(replyLine.size() > 4 ? replyLine.substr(4, 99) : std::string_view());
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    auto contains = [&text](const char* word) { return text.find(word) != std::string::npos; };

    // Later hits override earlier ones: "UNIX ... VMS" is a VMS server.
    TFTPServerType type = ftpstDefault;
    if (contains("UNIX")) type = ftpstUNIX;
    if (contains("CLIX")) type = ftpstClix;
    if (contains("ULTRIX")) type = ftpstULTRIX;
    if (contains("MVS")) type = ftpstMVS;
    if (contains("QVT")) type = ftpstQVT;
    if (contains("NCSA")) type = ftpstNCSA;
    if (contains("CHAMELEON")) type = ftpstChameleon;
    if (contains("VMS"))
        type = contains("MULTINET") ? ftpstVmsMultinet : ftpstVmsUcx;
    else if (contains("VM"))
        type = contains("VPS") ? ftpstVMVPS : ftpstVM;
    return type;
}
