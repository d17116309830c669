/*
 * Shows a local file in a window of its own, appending it to a text view slice by slice. The first
 * slice decides once whether the file is read as UTF-8, Latin-1 or a hex dump, and later slices
 * keep to that. Each load starts at the count of bytes already read, decodes or dumps what it got
 * and updates the note; scrolling to the end or pressing the button asks for the next one. A
 * failure ends the loading for good but leaves the text already shown.
 */
#include "platform/ui/text_viewer.h"

#include "platform/ui/fixed_font.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::ui {

namespace {

// As much as tools like grep look at to tell text from binary.
constexpr qsizetype kSampleBytes = 8000;

// Bytes a UTF-8 sequence needs, from its lead byte; 0 for a byte no sequence starts with.
int SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xc0 and 0xc1 could only start overlong forms, and bytes above 0xf4 would lead past
    // U+10FFFF, so neither counts as a lead byte.
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

// The start of a UTF-8 sequence cut off by the end of bytes, or bytes.size().
qsizetype CutSequenceStart(const QByteArray& bytes) {
    // Three bytes back are enough, as the longest sequence has four. For an end of e2 82 the
    // second step finds e2, which needs 3 bytes but has 2, so the cut is at size - 2; for e2 82 ac
    // nothing is cut.
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xc0) == 0x80) continue; // a continuation byte: look further back
        const int length = SequenceLength(byte);
        return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

// A sequence cut off at the end does not count against the file, since a slice may stop in the
// middle of a character.
bool IsUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoding happens when the result becomes a string.
    const QString decoded = decoder.decode(bytes.left(CutSequenceStart(bytes)));
    return !decoder.hasError();
}

// Text has NULs never and other control bytes seldom.
bool LooksBinary(const QByteArray& sample) {
    qsizetype controls = 0;
    for (const char c : sample) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) return true;
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' &&
            byte != 0x1b)
            ++controls;
    }
    // More than one byte in ten: 10 controls in 100 bytes still pass as text, 11 do not. An empty
    // sample gives 0 > 0 and so is text.
    return controls * 10 > sample.size();
}

// Line breaks as the view knows them, and every other control character as a visible symbol.
QString Visible(const QString& decoded) {
    QString text;
    text.reserve(decoded.size());
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const char16_t c = decoded[i].unicode();
        if (c == '\r') {
            // The CR of a CR LF is dropped and its LF makes the break; a lone CR makes one itself.
            // "a\r\nb\rc" becomes three lines.
            if (i + 1 < decoded.size() && decoded[i + 1] == '\n') continue;
            text += '\n';
        } else if (c == '\n' || c == '\t') {
            text += QChar(c);
        } else if (c < 0x20) {
            // Unicode has a picture for each of these at 0x2400 plus the code: 0x01 shows as
            // U+2401.
            text += QChar(char16_t(0x2400 + c));
        } else if (c == 0x7f) {
            text += QChar(char16_t(0x2421));
        } else if (c >= 0x80 && c <= 0x9f) {
            text += QChar(QChar::ReplacementCharacter);
        } else {
            text += QChar(c);
        }
    }
    return text;
}

QString Amount(qint64 bytes) {
    return QLocale().toString(bytes);
}

} // namespace

// The window deletes itself when closed, so it has to be created with new. The first slice is
// loaded last, when the widgets that LoadMore and Fail write to exist.
TextViewer::TextViewer(const QByteArray& path, QWidget* parent)
    : QWidget(parent, Qt::Window), path_(path) {
    setObjectName("TextViewer");
    setAttribute(Qt::WA_DeleteOnClose);
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    setWindowTitle(QString("%1 (read-only)").arg(QFile::decodeName(name)));
    resize(760, 540);

    note_ = new QLabel(this);
    note_->setObjectName("TextViewerNote");
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    more_ = new QPushButton("Show more", this);
    more_->setObjectName("TextViewerMore");
    more_->setAutoDefault(false);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName("TextViewerText");
    text_->setReadOnly(true);
    // Without this, each appended slice would also be kept in the undo history.
    text_->setUndoRedoEnabled(false);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFont(platform::ui::FixedPitchFont());

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(6, 4, 6, 4);
    bar->addWidget(note_, 1);
    bar->addWidget(more_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(text_, 1);

    connect(more_, &QPushButton::clicked, this, [this] { LoadMore(); });
    connect(text_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!atEnd_ && value == text_->verticalScrollBar()->maximum()) LoadMore();
    });
    LoadMore();
}

void TextViewer::LoadMore() {
    // Inserting text can move the scroll bar and so call this again from within; loading_ stops
    // that. Every way out below must reset it, or no further slice would load.
    if (atEnd_ || loading_) return;
    loading_ = true;
    // Opened for each slice and without waiting, so a pipe or a device never blocks
    // the window and the file is not held open while it is only being looked at.
    const int fd = ::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        loading_ = false;
        return Fail(QString::fromLocal8Bit(std::strerror(error)));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        loading_ = false;
        return Fail(S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file");
    }
    // Taken anew for each slice, as the file may grow or shrink while it is viewed.
    size_ = info.st_size;
    // While the kind is undecided the smaller hex slice is read, since the first bytes may turn
    // out to be a dump, which takes far more text than the bytes themselves.
    const qint64 slice =
        reading_ == Reading::Hex || reading_ == Reading::Undecided ? kHexSlice : kTextSlice;
    QByteArray bytes(slice, Qt::Uninitialized);
    qint64 got = 0;
    bool endOfFile = false;
    int error = 0;
    // pread may return less than asked for, so it is repeated until the slice is full, the file
    // ends or an error comes. The offset is passed each time because the descriptor is new for
    // every slice.
    while (got < slice) {
        const ssize_t n = ::pread(fd, bytes.data() + got, static_cast<size_t>(slice - got),
                                  static_cast<off_t>(loaded_ + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) {
            endOfFile = n == 0;
            break;
        }
        got += n;
    }
    ::close(fd);
    bytes.resize(got);
    // An error after some bytes still shows those bytes; the next call starts behind them and
    // reports the error if it persists.
    if (error != 0 && got == 0) {
        loading_ = false;
        return Fail(QString::fromLocal8Bit(std::strerror(error)));
    }
    const qint64 offset = loaded_;
    loaded_ += got;
    const bool last = endOfFile || loaded_ >= size_;
    if (reading_ == Reading::Undecided) {
        const QByteArray sample = bytes.left(kSampleBytes);
        // The binary test comes first because NUL and other control bytes are valid UTF-8 too.
        reading_ = LooksBinary(sample) ? Reading::Hex
                   : IsUtf8(bytes)     ? Reading::Utf8
                                       : Reading::Latin1;
        text_->setLineWrapMode(reading_ == Reading::Hex ? QPlainTextEdit::NoWrap
                                                        : QPlainTextEdit::WidgetWidth);
    }
    QString shown;
    if (reading_ == Reading::Hex) {
        shown = HexDump(bytes, offset);
        // A dump has no line break at its end, so the next one brings its own.
        if (offset > 0 && !shown.isEmpty()) shown.prepend('\n');
    } else {
        bytes.prepend(carry_);
        carry_.clear();
        if (!last) {
            qsizetype keep = reading_ == Reading::Utf8 ? CutSequenceStart(bytes) : bytes.size();
            // A CR at the end waits for the next slice: if that starts with LF, Visible must see
            // both together, or one line break would become two. In the last slice nothing is held
            // back.
            if (keep > 0 && bytes[keep - 1] == '\r') --keep;
            carry_ = bytes.mid(keep);
            bytes.truncate(keep);
        }
        shown = Visible(reading_ == Reading::Utf8 ? QString::fromUtf8(bytes)
                                                  : QString::fromLatin1(bytes));
    }
    // A separate cursor appends at the end without replacing what the user has selected in the
    // view.
    QTextCursor end(text_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(shown);
    atEnd_ = last;
    UpdateNote();
    loading_ = false;
}

void TextViewer::Fail(const QString& why) {
    atEnd_ = true;
    const QByteArray name = path_.mid(path_.lastIndexOf('/') + 1);
    note_->setText(QString("Cannot show %1: %2.").arg(QFile::decodeName(name), why));
    more_->hide();
}

void TextViewer::UpdateNote() {
    QString note = reading_ == Reading::Hex ? "Not text: shown as hexadecimal bytes. " : QString();
    // If the file shrank to 100 bytes after 500 were read, the note says 500 rather than less than
    // is shown.
    const qint64 total = std::max(size_, loaded_);
    if (atEnd_)
        note += QString("%1 bytes, read-only.").arg(Amount(total));
    else
        note += QString("Showing the first %1 of %2 bytes; the next part follows at the end "
                        "of the view, or with \"Show more\".")
                    .arg(Amount(loaded_), Amount(total));
    note_->setText(note);
    more_->setVisible(!atEnd_);
}

void TextViewer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString HexDump(const QByteArray& bytes, qint64 offset) {
    static constexpr char kDigits[] = "0123456789abcdef";
    QString dump;
    // A full line takes 8 + 2 for the offset, 49 for the bytes with the middle gap and 19 for the
    // text column: 78 characters, 79 with its break.
    dump.reserve((bytes.size() / 16 + 1) * 80);
    for (qsizetype line = 0; line < bytes.size(); line += 16) {
        if (line > 0) dump += '\n';
        dump += QString("%1  ").arg(static_cast<qulonglong>(offset + line), 8, 16, QChar('0'));
        QString printable;
        for (qsizetype i = line; i < line + 16; ++i) {
            if (i == line + 8) dump += ' ';
            // A short last line is padded with blanks as wide as a byte, so its text column lines
            // up with the others.
            if (i >= bytes.size()) {
                dump += "   ";
                continue;
            }
            const auto byte = static_cast<unsigned char>(bytes[i]);
            dump += QChar(kDigits[byte >> 4]);
            dump += QChar(kDigits[byte & 15]);
            dump += ' ';
            printable += byte >= 0x20 && byte < 0x7f ? QChar(byte) : QChar('.');
        }
        dump += " |" + printable + '|';
    }
    return dump;
}

// The returned pointer is valid only until the user closes the window, which deletes the viewer.
TextViewer* ViewFile(const QByteArray& path, QWidget* owner) {
    auto* viewer = new TextViewer(path, owner ? owner->window() : nullptr);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

} // namespace platform::ui
