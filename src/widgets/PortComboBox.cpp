#include "widgets/PortComboBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSerialPortInfo>
#include <QWheelEvent>

namespace {
bool IsEnter(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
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
    lineEdit()->installEventFilter(this);
    connect(this, &QComboBox::activated, this, &CPortComboBox::selectionChanged);
    RefreshPorts();
}

QStringList CPortComboBox::AvailablePortNames(QStringList* descriptions)
{
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        names << info.portName();
        if (descriptions)
            *descriptions << info.description();
    }
    names << QStringLiteral("Simulator") << QStringLiteral("Remote");
    if (descriptions)
        *descriptions << QStringLiteral("Built-in simulated laser") << QStringLiteral("Remote station");
    return names;
}

void CPortComboBox::RefreshPorts()
{
    const QString text = currentText();
    QStringList descriptions;
    const QStringList names = AvailablePortNames(&descriptions);
    const QSignalBlocker block(this);
    clear();
    for (int i = 0; i < names.size(); ++i) {
        addItem(names[i]);
        if (!descriptions[i].isEmpty())
            setItemData(i, descriptions[i], Qt::ToolTipRole);
    }
    setCurrentIndex(findText(text, Qt::MatchExactly));
    setEditText(text);
}

void CPortComboBox::showPopup()
{
    RefreshPorts();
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
