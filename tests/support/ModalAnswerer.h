#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class QDialog;

// Plays the user while code under test shows modal windows, so that it does
// not block, and keeps a note of each: message boxes are answered with OK and
// their texts kept, file dialogs rejected and noted by their titles, and any
// other dialog (the move dialog) noted as "dialog" and handed once per showing
// to the action given, or rejected when there is none.
// The modal loops go on running timers meanwhile, the monitor's ticks included.
class ModalAnswerer : public QObject
{
public:
    using DialogAction = std::function<void(QDialog *)>;

    explicit ModalAnswerer(DialogAction onDialog = {});

    QStringList texts; // every window noted, in order
    QStringList messages; // the message boxes' texts alone
    int dialogShowings = 0; // showings of dialogs other than message and file ones

private:
    void check();

    DialogAction m_onDialog;
    QDialog *m_actedOn = nullptr;
    QTimer m_timer;
};
