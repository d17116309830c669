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
// part file the prompt names it and its size, and Resume has the focus.
int AskOverwrite(QString& Path, QWidget* parent = nullptr,
                 const std::optional<PartFileNote>& part = std::nullopt);
