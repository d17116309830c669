// The window in a process of its own, for a test that kills it in the middle of a queue:
// connects to the bookmark "Real" of the server list in argv[1] and downloads the remote
// entry argv[2] of its first directory into the local directory, then runs until killed.

#include "app/main_form.h"
#include "platform/ui/list_view.h"
#include "platform/ui/path_combo.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s APP_DIR REMOTE_NAME\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    TForm1 form(argv[1]);
    form.show();
    const QString name = QString::fromLocal8Bit(argv[2]);
    bool connecting = false, queued = false;
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, [&] {
        platform::ui::ListView* view = form.FTPView;
        auto select = [view](const QString& caption) {
            view->ClearSelection();
            for (int i = 0; i < view->Count(); ++i)
                if (view->Caption(i) == caption) {
                    view->SetSelected(i, true);
                    return true;
                }
            return false;
        };
        if (!connecting && form.ShowingServers && select("Real")) {
            connecting = true;
            form.FTPViewDblClick();
        } else if (connecting && !queued && !form.ShowingServers && !form.Ftp1.Busy &&
                   form.FTPPath->count() >= 2 && select(name)) {
            queued = true;
            form.SpeedButton2Click();
            std::fprintf(stderr, "queued\n");
        }
    });
    step.start(20);
    return app.exec();
}
