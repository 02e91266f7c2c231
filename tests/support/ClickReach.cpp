/*
 * Finds controls that cannot be clicked because another widget lies over their centre. IsClickable
 * picks the candidates among all descendants of the root, childAt tells which widget a click at
 * each centre would hit, and Describe turns both widgets into text for the report.
 */
#include "support/ClickReach.h"

#include "widgets/ImageButton.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace {

bool IsClickable(const QWidget* widget)
{
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const CImageButton*>(widget) != nullptr;
}

QString Describe(const QWidget* widget)
{
    if (widget == nullptr)
        return QStringLiteral("nothing");
    QString name = QString::fromLatin1(widget->metaObject()->className());
    const QVariant id = widget->property("controlId");
    // A widget without the controlId property gives an invalid variant, and a negative id is left
    // out of the name as well.
    if (id.isValid() && id.toInt() >= 0)
        name += QStringLiteral(" %1").arg(id.toInt());
    if (!widget->objectName().isEmpty())
        name += QStringLiteral(" '%1'").arg(widget->objectName());
    QString text = widget->property("text").toString();
    if (!text.isEmpty())
        name += QStringLiteral(" \"%1\"").arg(text);
    return name;
}

} // namespace

std::vector<std::string> ControlsCoveredAtCentre(QWidget* root)
{
    std::vector<std::string> covered;
    for (QWidget* control : root->findChildren<QWidget*>()) {
        if (!IsClickable(control) || control->window() != root->window() || !control->isVisibleTo(root))
            continue;
        // childAt honours hidden siblings and mouse-transparent ones, so a hidden page can be asked.
        const QPoint centre = control->mapTo(root, control->rect().center());
        QWidget* hit = root->childAt(centre);
        // A hit on a child counts as reaching the control, such as the line edit inside a spin
        // box. A centre outside root gives a null hit, reported as covered by "nothing".
        if (hit != control && !control->isAncestorOf(hit))
            covered.push_back(
                (Describe(control) + QStringLiteral(" is covered by ") + Describe(hit)).toStdString());
    }
    return covered;
}
