#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

// Answers every modal message box while it lives, so that code under test
// that shows one does not block: it notes the text and whether OK was the
// only button, then presses OK.
class MessageBoxWatcher : public QObject
{
public:
    struct Seen
    {
        QString text;
        bool onlyOk = false;
    };

    MessageBoxWatcher()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxWatcher::check);
        m_timer.start();
    }

    QList<Seen> seen;

    QStringList texts() const
    {
        QStringList out;
        for (const Seen &s : seen)
            out << s.text;
        return out;
    }

private:
    void check()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        const QList<QAbstractButton *> buttons = box->buttons();
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        seen.append({ box->text(), buttons.size() == 1 && ok });
        if (ok)
            ok->click();
        else
            box->reject();
    }

    QTimer m_timer;
};
