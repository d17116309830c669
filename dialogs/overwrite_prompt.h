#pragma once
// TFReWrite and AskOverwrite: what to do with a transfer's target that already exists.

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Answer codes.
enum OverwriteAnswer {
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

// Asks about an existing target. Path: in, the existing target's path as shown to the user;
// out, the new target path when the answer is 4 (Save as). Returns the answer code.
int AskOverwrite(QString& Path, QWidget* parent = nullptr);
