#pragma once
// The yes/no confirmation box the delete and remove commands ask with.

#include <QString>

class QWidget;

// Caption "Confirm", the question icon, the question, Yes and No (No the default, so Enter keeps
// what is there). True only for Yes; every other way of closing it counts as No.
bool ConfirmBox(const QString& question, QWidget* parent = nullptr);
