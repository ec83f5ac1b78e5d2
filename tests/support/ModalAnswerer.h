#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

class QDialog;

// Plays the user while code under test shows modal windows, so that it does
// not block, and keeps a note of each: message boxes are answered with OK and
// their texts kept, file dialogs rejected and noted by their titles, and any
// other dialog (the move dialog) noted as "dialog" and handed once per showing
// to the action given, or rejected when there is none. With
// Scope::MessageBoxes it answers message boxes alone and leaves every other
// window to the test (or to a second answerer that drives the move dialog).
// The modal loops go on running timers meanwhile, the monitor's ticks included.
class ModalAnswerer : public QObject
{
public:
    using DialogAction = std::function<void(QDialog *)>;
    enum class Scope { AllWindows, MessageBoxes };

    explicit ModalAnswerer(DialogAction onDialog = {});
    explicit ModalAnswerer(Scope scope);

    // Forgets every window noted so far (those of a window's start-up, say).
    void clear();

    // An action for dialogs of one class (the move dialog, say), handed the
    // dialog as that class; any other dialog fails the test.
    template<typename Dialog, typename Act>
    static DialogAction only(Act act)
    {
        return [act](QDialog *dialog) {
            auto *typed = qobject_cast<Dialog *>(dialog);
            QVERIFY2(typed, "a modal dialog of another class");
            act(typed);
        };
    }

    QStringList texts; // every window noted, in order
    QStringList messages; // the message boxes' texts alone
    QList<QMessageBox::StandardButtons> messageButtons; // the buttons each box offered
    int dialogShowings = 0; // showings of dialogs other than message and file ones

private:
    void check();

    DialogAction m_onDialog;
    Scope m_scope = Scope::AllWindows;
    QDialog *m_actedOn = nullptr;
    QTimer m_timer;
};
