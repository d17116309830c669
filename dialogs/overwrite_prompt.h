#pragma once
// TFReWrite and AskOverwrite: what to do with a transfer's target that already exists.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Answer codes (the queue's own answers are OverwriteAnswer, queue/transfer_scheduler.h).
enum OverwriteCode {
    kOverwrite = 0,
    kOverwriteAll = 1,
    kSkip = 2,
    kCancelTransfer = 3,
    kSaveAs = 4,
    kResume = 5
};

// Both files, where known, so that the user need not guess which to keep; and where the
// answer goes.
struct OverwriteSides {
    std::int64_t SourceSize = -1, TargetSize = -1; // -1: not known
    // As the listing or the disk gives them; the newer is marked where both read as
    // "yyyy-MM-dd HH:mm[:ss]".
    QString SourceDate, TargetDate;
    QString Server; // the server of the transfer, as shown ("host:port")
    // "All" answers for the other items of the same drop or button press only.
    bool AllForBatch = false;
};

class TFReWrite : public QDialog {
public:
    explicit TFReWrite(QWidget* parent = nullptr);

    // The one click handler of all six buttons: Choice takes the clicked button's code and
    // the dialog closes, except for "Save as", which first asks for NewPath and stays open
    // when that question is cancelled. A sender that is none of the six does nothing.
    void BitBtn1Click(QObject* Sender);

    // Any other way of closing (Esc, the window manager) is "Cancel": nothing more is sent.
    void reject() override;

    int Choice = 0;
    QString NewPath;
    // Resume, not Overwrite, has the focus when the dialog opens.
    bool ResumeFirst = false;

    QPlainTextEdit* re1 = nullptr;
    QLabel* Label1 = nullptr;       // "Rewrite the file ?"
    QPushButton* BitBtn6 = nullptr; // "Resume"
    QPushButton* BitBtn1 = nullptr; // "Overwrite"
    QPushButton* BitBtn2 = nullptr; // "All"
    QPushButton* BitBtn3 = nullptr; // "Skip"
    QPushButton* BitBtn5 = nullptr; // "Save as"
    QPushButton* BitBtn4 = nullptr; // "Cancel"

    // Labels between the text and the buttons, the dialog taller by them: "ServerLbl",
    // "SourceSizeLbl", "SourceDateLbl", "TargetSizeLbl", "TargetDateLbl", "BatchLbl".
    void ShowSides(const OverwriteSides& sides);

protected:
    void showEvent(QShowEvent* event) override;
};

// What an earlier download of the target left: its part file, which Resume continues.
struct PartFileNote {
    QString Name; // the part file's name, as shown
    std::int64_t Size = 0;
    bool TargetExists = true; // the target itself is there too
};

// Asks about an existing target. Path: in, the existing target's path as shown to the user;
// out, the new target path when the answer is 4 (Save as). Returns the answer code. With a
// part file the prompt names it and its size, and Resume has the focus. With sides, both
// files' sizes and dates, the server and what "All" answers for, under the path.
int AskOverwrite(QString& Path, QWidget* parent = nullptr,
                 const std::optional<PartFileNote>& part = std::nullopt,
                 const std::optional<OverwriteSides>& sides = std::nullopt);
