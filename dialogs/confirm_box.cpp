#include "dialogs/confirm_box.h"

#include "platform/ui/message_boxes.h"

bool ConfirmBox(const QString& question, QWidget* parent) {
    return platform::ui::DestructiveQuestion(parent, question, {}, QStringLiteral("Confirm"));
}
