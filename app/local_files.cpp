/*
 * Reads local directories, turns their entries into list rows and does the path and rename work
 * around them. A name stays as the raw bytes readdir gave, through LocalEntry into the row's Data;
 * only the caption is decoded and altered for display. So a file operation has to start from Data,
 * never from the caption.
 */
#include "app/local_files.h"

#include "ftp/download_file.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kDirectoryImage = 0;
constexpr int kFileImage = 1;

// tv_nsec counts forward even before 1970, so -1 s and 500000000 ns give -500 ms.
QDateTime FromTimespec(const timespec& time) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(time.tv_sec) * 1000 +
                                          time.tv_nsec / 1000000);
}

} // namespace

// A directory that cannot be opened gives an empty list, just as an empty one does. The entries
// come in readdir's order, unsorted.
std::vector<LocalEntry> ReadLocalDirectory(const QByteArray& dir) {
    std::vector<LocalEntry> entries;
    std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.constData()), &::closedir);
    if (!stream) return entries;
    // The descriptor belongs to stream and is closed with it. Looking names up relative to it
    // needs no joined paths.
    const int dirFd = ::dirfd(stream.get());
    while (const dirent* found = ::readdir(stream.get())) {
        const QByteArray name(found->d_name);
        if (name == "." || name == "..") continue;
        LocalEntry entry;
        entry.Name = name;
        struct stat info {};
        // A link counts as what it points to; a dangling one as itself.
        if (::fstatat(dirFd, found->d_name, &info, 0) == 0 ||
            ::fstatat(dirFd, found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.IsDir = S_ISDIR(info.st_mode);
            entry.Size = entry.IsDir ? 0 : static_cast<std::int64_t>(info.st_size);
            entry.Modified = FromTimespec(info.st_mtim);
        } else {
            // Both lookups failed, for example because the entry was removed meanwhile. The type
            // readdir gave is all that is left, and an unknown one counts as a file.
            entry.IsDir = found->d_type == DT_DIR;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

platform::ui::ListItem LocalListItem(const LocalEntry& entry, const QLocale& locale) {
    platform::ui::ListItem item;
    item.Caption = LocalNameText(entry.Name);
    item.ImageIndex = entry.IsDir ? kDirectoryImage : kFileImage;
    // Size, then date, as EntryColumn numbers them. The size is written without group separators
    // because SizeSortValue accepts digits only.
    item.SubItems = {entry.IsDir ? QString() : QString::number(entry.Size),
                     entry.Modified.isValid() ? LocalDateText(entry.Modified.date(), locale)
                                              : QString()};
    item.Data = entry.Name.toStdString();
    // What a download left unfinished, kept for its resume: not a file to work with.
    item.Dimmed = !entry.IsDir && entry.Name.endsWith(DownloadFile::kPartSuffix);
    return item;
}

// Takes the first character of the short date format that is no letter, blank or quoted text:
// "dd.MM.yy" gives ".". A format without one falls back to "/".
QChar DateSeparator(const QLocale& locale) {
    bool quoted = false;
    for (const QChar c : locale.dateFormat(QLocale::ShortFormat)) {
        if (c == '\'') quoted = !quoted;
        // Direction marks between the fields are no separator.
        else if (!quoted && !c.isLetter() && !c.isSpace() && c.category() != QChar::Other_Format)
            return c;
    }
    return '/';
}

// The order is day, month, year in every locale, which the date sorting expects: 5 January 2020
// with "." is "05.01.2020". One arg call fills both places of %2.
QString LocalDateText(const QDate& date, const QLocale& locale) {
    const QChar separator = DateSeparator(locale);
    // Plain digits, whatever digits the locale writes.
    return QStringLiteral("%1%2%3%2%4")
        .arg(date.day(), 2, 10, QChar('0'))
        .arg(separator)
        .arg(date.month(), 2, 10, QChar('0'))
        .arg(date.year(), 4, 10, QChar('0'));
}

QString LocalNameText(const QByteArray& name) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoding happens in this assignment, so hasError means something only after it. Latin-1
    // has a character for every byte, so the fallback cannot fail.
    QString text = utf8(name);
    if (utf8.hasError()) text = QString::fromLatin1(name);
    // A line break or escape in a name must not reshape the list or a question.
    for (QChar& c : text) {
        // Control characters become their visible pictures one for one: a line feed, 0x0A, becomes
        // U+240A.
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7f)
            c = QChar(0x2421);
    }
    return text;
}

QByteArray WorkingDirectory() {
    // The buffer doubles while getcwd finds it too small; any other error gives an empty result.
    // The return goes through constData to cut the text at its end mark instead of keeping the
    // whole buffer.
    QByteArray buffer(256, Qt::Uninitialized);
    while (::getcwd(buffer.data(), static_cast<size_t>(buffer.size())) == nullptr) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.constData());
}

QByteArray ChildPath(const QByteArray& dir, const QByteArray& name) {
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// Expects no slash at the end: "/home/a" gives "/home", but "/home/a/" gives "/home/a". "/home"
// and a name without a slash both give "/".
QByteArray ParentPath(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Only what follows the last slash counts, so "a/b" gives "b" and "a/" gives the empty result that
// means no usable name.
QByteArray PlainNewName(const QString& typed) {
    const QByteArray name = QFile::encodeName(typed.mid(typed.lastIndexOf('/') + 1));
    if (name.isEmpty() || name == "." || name == ".." || name.contains('\0')) return {};
    return name;
}

bool RenameNoReplace(const QByteArray& from, const QByteArray& to, int& error) {
    auto failed = [&error](int number) {
        error = number;
        return false;
    };
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    struct stat source {
    }, target{};
    // This test and the one for EINVAL below read the errno renameat2 left, so no other system
    // call may come before them.
    if (errno == EEXIST) {
        // Only another spelling of the same entry (a case-blind file system) may go ahead.
        const bool same = ::lstat(from.constData(), &source) == 0 &&
                          ::lstat(to.constData(), &target) == 0 && source.st_dev == target.st_dev &&
                          source.st_ino == target.st_ino;
        if (!same) return failed(EEXIST);
        return ::rename(from.constData(), to.constData()) == 0 || failed(errno);
    }
    if (errno != EINVAL && errno != ENOSYS) return failed(errno);
    // File systems without the no-replace flag: look first.
    if (::lstat(to.constData(), &target) == 0) return failed(EEXIST);
    return ::rename(from.constData(), to.constData()) == 0 || failed(errno);
}

std::optional<std::int64_t> PartFileSize(const std::string& target) {
    struct stat info {};
    const std::string part = target + DownloadFile::kPartSuffix;
    // lstat keeps a link of that name from counting as a part file. An empty part file gives 0,
    // which differs from nullopt for none.
    if (::lstat(part.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(info.st_size);
}
