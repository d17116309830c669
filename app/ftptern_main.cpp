// FTP - Tern: the program entry.

#include "app/main_form.h"
#include "dialogs/input_form.h"

#include <QApplication>
#include <QIcon>
#include <csignal>

int main(int argc, char** argv) {
    // A file-size limit then fails the write that crosses it (the download reports
    // it and keeps the file) instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName("FTP - Tern");
    QApplication::setApplicationDisplayName("FTP - Tern");
    // Wayland compositors find the icon through the launcher entry of this name.
    QGuiApplication::setDesktopFileName("ftptern");
    QApplication::setWindowIcon(QIcon(":/ftptern.svg"));
    TForm1 form(QCoreApplication::applicationDirPath().toStdString());
    InputForm = new TInputForm(&form); // the one shared input prompt
    form.ShowAsLeft();
    return app.exec();
}
