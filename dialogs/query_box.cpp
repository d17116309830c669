/*
 * Passes the question on to the platform layer's input box, parent first.
 */
#include "dialogs/query_box.h"

#include "platform/ui/message_boxes.h"

bool QueryBox(const QString& caption, const QString& label, QString& value, bool password,
              QWidget* parent) {
    return platform::ui::InputQuery(parent, caption, label, value, password);
}
