#include "ftp/passive_reply.h"

std::optional<PassiveEndpoint> ParsePassiveReply(std::string_view replyLine) {
    // Most servers put the numbers in parentheses; some write "227 =h1,h2,...", so
    // without a parenthesis the numbers are sought after the reply code.
    std::size_t pos = replyLine.find('(');
    if (pos != std::string_view::npos) {
        ++pos;
    } else {
        pos = replyLine.size() > 3 ? 3 : replyLine.size();
        while (pos < replyLine.size() && (replyLine[pos] < '0' || replyLine[pos] > '9'))
            ++pos;
    }
    unsigned numbers[6];
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (pos >= replyLine.size() || replyLine[pos] != ',') return std::nullopt;
            ++pos;
        }
        std::size_t digits = 0;
        unsigned value = 0;
        while (pos < replyLine.size() && replyLine[pos] >= '0' && replyLine[pos] <= '9' &&
               digits < 4) {
            value = value * 10 + static_cast<unsigned>(replyLine[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || value > 255) return std::nullopt;
        numbers[i] = value;
    }
    // Port 0 is no port a data connection can be made to.
    if (numbers[4] == 0 && numbers[5] == 0) return std::nullopt;
    PassiveEndpoint endpoint{};
    for (int i = 0; i < 4; ++i)
        endpoint.Address[i] = static_cast<std::uint8_t>(numbers[i]);
    endpoint.Port = static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
    return endpoint;
}
