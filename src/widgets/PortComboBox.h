#pragma once

#include <QComboBox>
#include <QStringList>

// The port selector: an editable drop-down list of port names. The wheel never changes the port;
// Enter in the field or the list acts like picking an entry. The list is read again each time it
// opens: the machine's serial ports (description as tooltip), then "Simulator" and "Remote".
class CPortComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CPortComboBox(QWidget* parent = nullptr, int controlId = -1);

    // Fills the list again, keeping the text of the field.
    void RefreshPorts();
    // The names the list offers now, in order.
    static QStringList AvailablePortNames(QStringList* descriptions = nullptr);
    void showPopup() override;

signals:
    // The user picked an entry or pressed Enter: the selection-changed notification.
    void selectionChanged();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
