/*
 * Turns raw bytes into text for display; both Shown functions decode first and then pass the
 * result through VisibleText.
 */
#include "app/server_text.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>

QString DecodeServerText(std::string_view bytes) {
    const auto size = static_cast<qsizetype>(bytes.size());
    // Most names are ASCII; they need no decoder.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; }))
        return QString::fromLatin1(bytes.data(), size);
    // Stateless makes a sequence cut off at the end an error at once, so "caf\xC3" falls back to
    // Latin-1 as a whole.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes.data(), size));
    return utf8.hasError() ? QString::fromLatin1(bytes.data(), size) : text;
}

QString ShownServerText(std::string_view bytes) {
    return VisibleText(DecodeServerText(bytes));
}

QString ShownLocalPath(std::string_view path) {
    return VisibleText(
        QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size()))));
}
