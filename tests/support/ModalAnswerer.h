#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Answers every modal window that opens while it lives, so that code under
// test that shows one does not block, and keeps a note of each: message boxes
// are accepted and their texts kept, file dialogs rejected and noted by their
// titles, other dialogs (the move dialog) rejected and noted as "dialog".
// The modal loops go on running timers meanwhile, the monitor's ticks included.
class ModalAnswerer : public QObject
{
public:
    ModalAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                texts << box->text();
                box->accept();
            } else if (auto *files = qobject_cast<QFileDialog *>(w)) {
                texts << files->windowTitle();
                files->reject();
            } else if (auto *dialog = qobject_cast<QDialog *>(w)) {
                texts << QStringLiteral("dialog");
                dialog->reject();
            }
        });
        m_timer.start(10);
    }
    QStringList texts;

private:
    QTimer m_timer;
};
