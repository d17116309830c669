#pragma once
// TProgress: the window that follows a transfer, file by file. The main window creates it,
// feeds it the figures and destroys it; it never talks to the FTP component itself.

#include <QDialog>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

class TProgress : public QDialog {
public:
    explicit TProgress(QWidget* parent = nullptr);

    // A new file: its size (0 when the server announced none) and direction, in the caption.
    void StartFile(const QString& Name, std::int64_t Size, bool Sending);
    // Called once per data block: stores the figures and steps the picture; they are shown
    // at a bounded rate, always the latest.
    void UpdateProgress(std::int64_t Bytes, std::int64_t Ms);
    // The current file's figures join the totals.
    void FileDone();
    // The show event's handler: the totals start again.
    void FormShow();
    // Draws the strip with the moving picture; outside the paint area's paint event it asks
    // for a repaint instead, since a widget can only be drawn on from there.
    void PaintBox1Paint();
    // Calls OnCancel(this); the window stays until its owner removes it.
    void CancelBtnClick();

    std::function<void(QObject* Sender)> OnCancel;

    // Shows the latest figures now (labels, bar, picture).
    void ShowLatest();
    // "%2d:%2.2d:%2.2d" of hours, minutes and seconds (65 -> " 0:01:05"); hours above 99
    // take more places. A negative count shows as 0.
    static QString TimeText(std::int64_t seconds);

    std::int64_t FileBytes = 0, FileMs = 0, DoneBytes = 0, DoneMs = 0, FileSize = 0;
    int AnimFrame = 0;
    bool Sending = false;

    QLabel* Image1 = nullptr;     // the local computer, left end of the strip
    QWidget* PaintBox1 = nullptr; // the strip
    QLabel* Image2 = nullptr;     // the server, right end of the strip
    QLabel* BMP = nullptr;        // hidden: the picture that moves across the strip
    QPushButton* CancelBtn = nullptr;
    QGroupBox* GroupBox1 = nullptr; // "All Files"
    QGroupBox* GroupBox2 = nullptr; // "This File"
    QLabel* TransferLbl = nullptr;
    QLabel* TimeLbl = nullptr;
    QLabel* TimeLeftLbl = nullptr;
    QLabel* TotTransferLbl = nullptr;
    QLabel* TotTimeLbl = nullptr;
    QLabel* TransferRateLbl = nullptr;
    QProgressBar* ProgressBar = nullptr;

    // Esc does not hide the window while the transfer goes on; only Cancel stops it.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The group titles' colour follows the palette.
    void changeEvent(QEvent* event) override;

private:
    QTimer refresh_;
};
