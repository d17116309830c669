#pragma once
// Remote entries dragged out to another program (a file manager). Such a drop target
// names its folder to nobody, and takes file URLs that must exist when it reads them.
// So the data offers text/uri-list from the start but fetches the files into a
// staging directory only when a target asks for the URLs, which a drop inside this
// window never does: the file manager then copies them from there. XdndDirectSave
// would tell the folder, but only a few file managers speak it and Wayland none,
// while lazily offered URLs work with every file manager, and the fetch can be
// driven offscreen by asking the data for its URLs as a drop target would.

#include <QList>
#include <QMimeData>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTemporaryDir;

class DragOutData : public QMimeData {
public:
    // Runs once, at the first request for the URLs; returns the files to offer
    // (none: the drop gets nothing).
    using Fetch = std::function<QList<QUrl>()>;
    explicit DragOutData(Fetch fetch);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    Fetch fetch_;
    mutable std::optional<QList<QUrl>> fetched_;
    mutable bool fetching_ = false;
};

// The staging directories of drags out; they stay until the window goes, since a file
// manager may go on copying from one after the drop.
class DragOutStaging {
public:
    DragOutStaging();
    ~DragOutStaging();
    DragOutStaging(const DragOutStaging&) = delete;
    DragOutStaging& operator=(const DragOutStaging&) = delete;

    // A new empty directory with a "/" after it; empty when none could be made.
    std::string NewDirectory();

private:
    std::vector<std::unique_ptr<QTemporaryDir>> dirs_;
};
