#pragma once

#include <QComboBox>
#include <QList>
#include <QString>

#include <functional>
#include <future>

// The port selector: an editable drop-down list of port names. The wheel never changes the port;
// Enter in the field or the list acts like picking an entry. The list is read again each time it
// opens: the machine's serial ports, each once with its maker, product and serial number readable
// in the list, then "Simulator" and "Remote". A port with a stable /dev/serial/by-id name is chosen
// by that name, so the stored port survives replugging adapters in another order.
class CPortComboBox : public QComboBox
{
    Q_OBJECT

public:
    // What the machine says about one of its serial ports.
    struct SerialPortFacts
    {
        QString kernelName;     // ttyUSB0
        QString systemLocation; // /dev/ttyUSB0
        QString manufacturer;
        QString product;
        QString serialNumber;
    };

    // One entry of the list.
    struct Entry
    {
        QString portName; // what is opened and stored
        QString text;     // what the list shows
        QString toolTip;
    };

    static constexpr int PortNameRole = Qt::UserRole;
    static inline const QString ByIdFolder = QStringLiteral("/dev/serial/by-id");

    explicit CPortComboBox(QWidget* parent = nullptr, int controlId = -1);
    ~CPortComboBox() override;

    // Fills the list again, keeping the current choice.
    void RefreshPorts();
    // The machine's ports are still being looked up for the first list.
    bool LookingUp() const { return firstLookUpWaiting || firstLookUp.valid(); }
    // The entries for these ports, each device once, with the stable names found in byIdFolder.
    static QList<Entry> PortEntries(const QList<SerialPortFacts>& ports,
                                    const QString& byIdFolder = ByIdFolder);
    // The machine's serial ports now.
    static QList<SerialPortFacts> MachinePorts();

    // The name to open: the chosen entry's port name, or the text typed into the field.
    QString PortName() const;
    // Shows the entry whose port name this is, or the name itself in the field.
    void SetPortName(const QString& name);

    void showPopup() override;

    // Where the list comes from: the machine's ports and its stable names, unless a test says otherwise.
    std::function<QList<SerialPortFacts>()> listPorts = &CPortComboBox::MachinePorts;
    QString byIdFolder = ByIdFolder;

signals:
    // The user picked an entry or pressed Enter: the selection-changed notification.
    void selectionChanged();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillList(const QList<SerialPortFacts>& ports);
    void StartFirstLookUp();
    void TakeFirstLookUp();

    // The machine's ports as first looked up, on a thread of its own.
    std::future<QList<SerialPortFacts>> firstLookUp;
    bool firstLookUpWaiting = false;
    bool refreshed = false;
};
