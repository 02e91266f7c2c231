#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>

// Answers the next modal message box from a test: construct it right before the action that opens
// the box. A zero-delay single shot runs inside the box's own event loop, records what the box
// shows and clicks the given button, so the test never waits. When no box is open by the time the
// event loop runs, nothing is clicked and shown stays false.
class CMessageBoxAnswer
{
public:
    // whileOpen runs while the box is up, before the answer (for example to deliver events that
    // arrive meanwhile).
    explicit CMessageBoxAnswer(QMessageBox::StandardButton answer, std::function<void()> whileOpen = {});

    bool shown = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* owner = nullptr;

private:
    // Context of the single shot: it is dropped when the answer goes out of scope unused.
    QObject guard;
};
