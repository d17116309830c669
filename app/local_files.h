#pragma once
// What the local pane asks of the file system. Names and paths stay in the system's own
// bytes, so an entry whose name is not UTF-8 can still be opened, renamed and deleted.

#include "platform/ui/list_model.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LocalEntry {
    QByteArray Name;
    bool IsDir = false; // a directory, or a link to one
    std::int64_t Size = 0;
    QDateTime Modified; // invalid when the entry could not be examined
};

// Every entry of dir but "." and "..", hidden ones included; empty when dir cannot be read.
std::vector<LocalEntry> ReadLocalDirectory(const QByteArray& dir);

// The item of the local list for an entry: the name, image 0 or 1, size and date cells,
// and the name's bytes as its data; a download's part file dimmed.
platform::ui::ListItem LocalListItem(const LocalEntry& entry, const QLocale& locale = QLocale());

// The locale's date separator: the first one its short date format uses ("/" when none).
QChar DateSeparator(const QLocale& locale);
// Day, month and year, "dd/mm/yyyy" with the locale's separator in place of "/".
QString LocalDateText(const QDate& date, const QLocale& locale = QLocale());

// A name for display: UTF-8, or Latin-1 where it is not valid UTF-8.
QString LocalNameText(const QByteArray& name);

// The process's working directory as the system spells it; empty when it has gone.
QByteArray WorkingDirectory();
// dir + "/" + name, without doubling the separator at the root.
QByteArray ChildPath(const QByteArray& dir, const QByteArray& name);
// What the directory above path is: the text before its last "/", or "/" at the top.
QByteArray ParentPath(const QByteArray& path);

// The name a typed rename leaves in the current directory: the text after its last "/".
// Empty when that is no plain name: empty, ".", "..", or holding a NUL.
QByteArray PlainNewName(const QString& typed);

// Renames without replacing an entry that already has the new name (POSIX rename would).
// False, with the system's error number in error (EEXIST when the name is taken), when
// nothing was renamed.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to, int& error);

// The size of the part file an earlier download of target left (a regular file, not
// followed through a link); none where there is none.
std::optional<std::int64_t> PartFileSize(const std::string& target);
