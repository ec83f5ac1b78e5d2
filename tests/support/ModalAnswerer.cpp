#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

ModalAnswerer::ModalAnswerer(DialogAction onDialog)
    : m_onDialog(std::move(onDialog))
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::check);
    m_timer.start(5);
}

ModalAnswerer::ModalAnswerer(Scope scope)
    : m_scope(scope)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::check);
    m_timer.start(5);
}

void ModalAnswerer::clear()
{
    texts.clear();
    messages.clear();
    messageButtons.clear();
    dialogShowings = 0;
}

void ModalAnswerer::check()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *box = qobject_cast<QMessageBox *>(modal); box && box->isVisible()) {
        texts << box->text();
        messages << box->text();
        messageButtons << box->standardButtons();
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->accept();
        return;
    }
    if (m_scope == Scope::MessageBoxes)
        return;
    if (auto *files = qobject_cast<QFileDialog *>(modal); files && files->isVisible()) {
        texts << files->windowTitle();
        files->reject();
        return;
    }
    auto *dialog = qobject_cast<QDialog *>(modal);
    if (!dialog || !dialog->isVisible()) {
        m_actedOn = nullptr;
        return;
    }
    // An action may leave the dialog open (a rejected entry); it is not
    // repeated until the dialog has closed and shows again.
    if (dialog == m_actedOn)
        return;
    texts << QStringLiteral("dialog");
    ++dialogShowings;
    if (m_onDialog)
        m_onDialog(dialog);
    else
        dialog->reject();
    // The next showing may follow before the next tick sees this one end.
    m_actedOn = dialog->isVisible() ? dialog : nullptr;
}
