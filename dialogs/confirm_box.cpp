/*
 * Asks a yes/no question through the platform's question box, under a fixed caption.
 */
#include "dialogs/confirm_box.h"

#include "platform/ui/message_boxes.h"

bool ConfirmBox(const QString& question, QWidget* parent) {
    return platform::ui::QuestionBox(parent, question, QStringLiteral("Confirm"));
}
