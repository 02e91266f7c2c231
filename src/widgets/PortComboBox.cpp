#include "widgets/PortComboBox.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSerialPortInfo>
#include <QSet>
#include <QStringList>
#include <QWheelEvent>

namespace {

bool IsEnter(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The device a path finally names, so that two names of one port compare equal.
QString DeviceOf(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// "FTDI FT232R USB UART, S/N A12345": the maker only when the product does not already name it.
QString Describe(const CPortComboBox::SerialPortFacts& port)
{
    QStringList words;
    if (!port.manufacturer.isEmpty() && !port.product.contains(port.manufacturer, Qt::CaseInsensitive))
        words << port.manufacturer;
    if (!port.product.isEmpty())
        words << port.product;
    QString description = words.join(QLatin1Char(' '));
    if (!port.serialNumber.isEmpty())
        description += (description.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("S/N ") +
                       port.serialNumber;
    return description;
}

} // namespace

CPortComboBox::CPortComboBox(QWidget* parent, int controlId) : QComboBox(parent)
{
    setProperty("controlId", controlId);
    setEditable(true);
    // A typed name is taken as typed: no completion, and Enter must not add it to the list.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    setFocusPolicy(Qt::StrongFocus);
    // Its caption is a group box, which assistive technology does not take as its label.
    setAccessibleName(QStringLiteral("Port"));
    lineEdit()->setAccessibleName(QStringLiteral("Port"));
    lineEdit()->installEventFilter(this);
    // Qt picks the entry whose text matches the field when the field loses the focus and reports
    // that as a choice; here only a pick from the list or Enter chooses a port, so leaving the field
    // (a dialog opening, the window hiding at close) never connects anywhere.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    connect(this, &QComboBox::activated, this, &CPortComboBox::selectionChanged);
    // "Simulator" and "Remote" at once; the machine's ports are looked up off the window thread, as
    // the look-up walks all of /sys/class/tty and would hold up the window's first showing. It starts
    // when the window thread first has nothing to do: beside the window being made and painted it
    // would take a core from them. Opening the list reads the ports again anyway.
    FillList({});
    firstLookUpWaiting = true;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CPortComboBox::StartFirstLookUp,
                Qt::SingleShotConnection);
    } else {
        StartFirstLookUp();
    }
}

CPortComboBox::~CPortComboBox()
{
    if (firstLookUp.valid())
        firstLookUp.wait();
}

void CPortComboBox::StartFirstLookUp()
{
    firstLookUpWaiting = false;
    // A list read since is newer than anything this look-up could give.
    if (refreshed)
        return;
    firstLookUp = std::async(std::launch::async, [this] {
        QList<SerialPortFacts> ports = MachinePorts();
        QMetaObject::invokeMethod(this, &CPortComboBox::TakeFirstLookUp, Qt::QueuedConnection);
        return ports;
    });
}

void CPortComboBox::TakeFirstLookUp()
{
    if (!firstLookUp.valid())
        return;
    const QList<SerialPortFacts> ports = firstLookUp.get();
    // A list read again since (the list opened, a test's own ports) is newer.
    if (!refreshed)
        FillList(ports);
}

QList<CPortComboBox::SerialPortFacts> CPortComboBox::MachinePorts()
{
    QList<SerialPortFacts> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ports.append(SerialPortFacts{info.portName(), info.systemLocation(), info.manufacturer(),
                                     info.description(), info.serialNumber()});
    }
    return ports;
}

QList<CPortComboBox::Entry> CPortComboBox::PortEntries(const QList<SerialPortFacts>& ports,
                                                       const QString& byIdFolder)
{
    // The first stable name in name order for each device.
    QHash<QString, QString> stableNames;
    const QDir folder(byIdFolder);
    for (const QFileInfo& link :
         folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString device = DeviceOf(link.absoluteFilePath());
        if (!stableNames.contains(device))
            stableNames.insert(device, link.absoluteFilePath());
    }

    QList<Entry> entries;
    QSet<QString> listed;
    for (const SerialPortFacts& port : ports) {
        const QString device = DeviceOf(port.systemLocation);
        if (listed.contains(device))
            continue;
        listed.insert(device);
        Entry entry;
        entry.portName = stableNames.value(device, port.kernelName);
        const QString description = Describe(port);
        entry.text =
            description.isEmpty() ? port.kernelName : port.kernelName + QStringLiteral(" - ") + description;
        entry.toolTip = entry.portName == port.kernelName ? port.systemLocation : entry.portName;
        entries.append(entry);
    }
    entries.append(Entry{QStringLiteral("Simulator"), QStringLiteral("Simulator"),
                         QStringLiteral("Built-in simulated laser")});
    entries.append(
        Entry{QStringLiteral("Remote"), QStringLiteral("Remote"), QStringLiteral("Remote station")});
    return entries;
}

void CPortComboBox::RefreshPorts()
{
    refreshed = true;
    FillList(listPorts());
}

void CPortComboBox::FillList(const QList<SerialPortFacts>& ports)
{
    const QString chosen = PortName();
    const QList<Entry> entries = PortEntries(ports, byIdFolder);
    const QSignalBlocker block(this);
    clear();
    for (const Entry& entry : entries) {
        addItem(entry.text, entry.portName);
        setItemData(count() - 1, entry.toolTip, Qt::ToolTipRole);
    }
    SetPortName(chosen);
}

QString CPortComboBox::PortName() const
{
    const int index = currentIndex();
    // An entry stays current while its text is edited: only its unchanged text stands for it.
    if (index >= 0 && currentText() == itemText(index))
        return itemData(index, PortNameRole).toString();
    return currentText();
}

void CPortComboBox::SetPortName(const QString& name)
{
    const int index = name.isEmpty() ? -1 : findData(name, PortNameRole, Qt::MatchExactly);
    setCurrentIndex(index);
    if (index < 0)
        setEditText(name);
}

void CPortComboBox::showPopup()
{
    RefreshPorts();
    // The descriptions are read in the list itself, which may be wider than the field.
    view()->setMinimumWidth(qMax(width(), view()->sizeHintForColumn(0) + 2 * view()->frameWidth() + 24));
    QComboBox::showPopup();
}

void CPortComboBox::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

void CPortComboBox::keyPressEvent(QKeyEvent* event)
{
    if (IsEnter(event)) {
        event->accept();
        emit selectionChanged();
        return;
    }
    QComboBox::keyPressEvent(event);
}

bool CPortComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // The field sees Enter before the combo box would.
    if (watched == lineEdit() && IsEnter(event)) {
        event->accept();
        emit selectionChanged();
        return true;
    }
    if (watched == lineEdit() && event->type() == QEvent::Wheel) {
        event->accept();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}
