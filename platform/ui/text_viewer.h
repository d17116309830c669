#pragma once
// A read-only viewer for one local file, the program's stand-in for a text editor. Text
// shows as text (UTF-8, or Latin-1 where it is not), anything else as a hex dump; control
// characters show as visible symbols. A big file opens at once: it is read one slice at a
// time, the next slice when the view reaches the end or on request. It only ever reads.

#include <QByteArray>
#include <QString>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace platform::ui {

class TextViewer : public QWidget {
public:
    // path: the file's name as the system spells it.
    explicit TextViewer(const QByteArray& path, QWidget* parent = nullptr);

    static constexpr qint64 kTextSlice = 1 << 20;
    static constexpr qint64 kHexSlice = 1 << 18;

    QPlainTextEdit* Text() const { return text_; }
    // What is shown of the file, or why nothing is.
    QLabel* Note() const { return note_; }
    QPushButton* MoreButton() const { return more_; }
    bool ShowsHex() const { return reading_ == Reading::Hex; }
    qint64 LoadedBytes() const { return loaded_; }
    qint64 FileSize() const { return size_; }
    bool AtEnd() const { return atEnd_; }

    // Reads and appends the next slice.
    void LoadMore();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Reading { Undecided, Utf8, Latin1, Hex };

    void Fail(const QString& why);
    void Append(QByteArray bytes, bool last);
    void UpdateNote();

    QByteArray path_;
    QPlainTextEdit* text_;
    QLabel* note_;
    QPushButton* more_;
    Reading reading_ = Reading::Undecided;
    bool loading_ = false;
    // The end of a slice that belongs with the next: a cut UTF-8 sequence, or a CR that
    // may start a CR LF.
    QByteArray carry_;
    bool atEnd_ = false;
    qint64 loaded_ = 0;
    qint64 size_ = 0;
};

// A hex dump line for each 16 bytes: offset, the bytes, and the printable ones as text.
QString HexDump(const QByteArray& bytes, qint64 offset);

// Opens a new viewer of the file as a window of owner's window, and shows it.
TextViewer* ViewFile(const QByteArray& path, QWidget* owner);

} // namespace platform::ui
