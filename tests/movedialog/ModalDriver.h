#pragma once

#include "MoveRenFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QTimer>

#include <functional>

// Plays the user while code under test shows modal windows: acts once on each
// showing of the move dialog, and notes the text of every message box and
// presses its OK button.
class ModalDriver : public QObject
{
public:
    explicit ModalDriver(std::function<void(TOKRightDlg *)> onDialog = {})
        : m_onDialog(std::move(onDialog))
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::check);
        m_timer.start();
    }

    QStringList messages;
    int dialogShowings = 0;

private:
    void check()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal); box && box->isVisible()) {
            messages << box->text();
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
            return;
        }
        auto *dialog = qobject_cast<TOKRightDlg *>(modal);
        if (!dialog || !dialog->isVisible()) {
            m_actedOnShowing = false;
            return;
        }
        if (m_actedOnShowing)
            return;
        m_actedOnShowing = true;
        ++dialogShowings;
        if (m_onDialog)
            m_onDialog(dialog);
        else
            dialog->CancelBtn->click();
        // The next showing may follow before the next tick sees this one end.
        m_actedOnShowing = dialog->isVisible();
    }

    std::function<void(TOKRightDlg *)> m_onDialog;
    bool m_actedOnShowing = false;
    QTimer m_timer;
};
