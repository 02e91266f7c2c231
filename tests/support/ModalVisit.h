#pragma once

#include <QTimer>

#include <functional>

class QDialog;

// Acts on the next modal dialog from a test. From construction on, every turn of the event loop
// (also the dialog's own loop) looks for an open modal dialog; the first one found is handed to visit,
// which looks at it and ends it (a button click, done()). A dialog that visit leaves open is rejected,
// so a test never hangs in it. Until a dialog opens, seen stays false.
class CModalVisit
{
public:
    explicit CModalVisit(std::function<void(QDialog*)> visit);

    bool seen = false;

private:
    void Look();

    std::function<void(QDialog*)> visit;
    QTimer watch;
};
