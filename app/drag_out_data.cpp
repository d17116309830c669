/*
 * Advertises file URLs before the files exist and produces them on the first read, keeping the
 * result for later reads. The staging class hands out temporary directories and owns them, so
 * their contents last as long as it does.
 */
#include "app/drag_out_data.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

} // namespace

DragOutData::DragOutData(Fetch fetch) : fetch_(std::move(fetch)) {}

QStringList DragOutData::formats() const {
    QStringList all = QMimeData::formats();
    if (!all.contains(kUriList)) all << kUriList;
    return all;
}

bool DragOutData::hasFormat(const QString& mimeType) const {
    return mimeType == kUriList || QMimeData::hasFormat(mimeType);
}

QVariant DragOutData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != kUriList) return QMimeData::retrieveData(mimeType, type);
    // The fetch pumps the event loop, where the target may ask again: that request
    // gets nothing rather than a second fetch.
    if (!fetched_ && !fetching_ && fetch_) {
        fetching_ = true;
        fetched_ = fetch_();
        fetching_ = false;
    }
    QVariantList urls;
    if (fetched_)
        for (const QUrl& url : *fetched_)
            urls << url;
    return urls;
}

DragOutStaging::DragOutStaging() = default;
// Defined here because the header only forward-declares QTemporaryDir, and destroying dirs_ needs
// the full type. Each directory is deleted from disk with its owner, together with the files in
// it.
DragOutStaging::~DragOutStaging() = default;

std::string DragOutStaging::NewDirectory() {
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/ftptern-drag-XXXXXX");
    if (!dir->isValid()) return {};
    std::string path = QFile::encodeName(dir->path()).toStdString() + "/";
    dirs_.push_back(std::move(dir));
    return path;
}
