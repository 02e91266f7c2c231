#include "widgets/Accessibility.h"

#include "widgets/Announcer.h"
#include "widgets/ColorLabel.h"
#include "widgets/ImageButton.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace {

const char* const CaptionProperty = "readingCaption";
const char* const ShownProperty = "readingShown";
const char* const StatusAreaProperty = "statusArea";

// A mode lamp: checked while its mode is the laser's, pressed like a click. It is a check box to
// assistive technology: the accessibility bridge of Qt 6.4 has no toggle button and passes no
// "checkable" to AT-SPI, and a push button's checked state is never spoken. The short press look of a
// click is not a state a screen reader should announce twice per press.
class CImageButtonAccessible : public QAccessibleWidget
{
public:
    explicit CImageButtonAccessible(CImageButton* button) : QAccessibleWidget(button, QAccessible::CheckBox)
    {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = Button()->State() == CImageButton::ActiveState;
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction())
            Button()->Click();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    CImageButton* Button() const { return static_cast<CImageButton*>(widget()); }
};

QString ReadingName(const QWidget* reading)
{
    const QString caption = reading->property(CaptionProperty).toString();
    // A colour label is read as it is painted, also when its owner changed the text field directly.
    const auto* label = qobject_cast<const CColorLabel*>(reading);
    const QString shown =
        label != nullptr ? label->SpokenText() : reading->property(ShownProperty).toString();
    if (caption.isEmpty())
        return shown;
    return shown.isEmpty() ? caption : caption + QLatin1Char(' ') + shown;
}

// A reading: named by its caption and what it shows, unless the program gave it a name of its own;
// the description is the widget's own or else its tooltip, which is where the error bar gives the
// reason of a port failure.
class CReadingAccessible : public QAccessibleWidget
{
public:
    explicit CReadingAccessible(QWidget* reading) : QAccessibleWidget(reading, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return ReadingName(widget());
        return QAccessibleWidget::text(kind);
    }
};

// Where the window keeps its status bars, read by a screen reader's "status bar" command as one.
class CStatusAreaAccessible : public QAccessibleWidget
{
public:
    explicit CStatusAreaAccessible(QWidget* area) : QAccessibleWidget(area, QAccessible::StatusBar) {}
};

// Says what it is named as it appears (CAnnouncer).
class CAnnouncerAccessible : public QAccessibleWidget
{
public:
    explicit CAnnouncerAccessible(QWidget* announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification)
    {}
};

QAccessibleInterface* InterfaceFor(const QString& className, QObject* object)
{
    if (!object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("CImageButton"))
        return new CImageButtonAccessible(static_cast<CImageButton*>(widget));
    if (className == QLatin1String("CAnnouncer"))
        return new CAnnouncerAccessible(widget);
    if (className == QLatin1String("QWidget") && widget->property(StatusAreaProperty).toBool())
        return new CStatusAreaAccessible(widget);
    if (className == QLatin1String("CColorLabel") ||
        (className == QLatin1String("QWidget") &&
         (widget->property(CaptionProperty).isValid() || widget->property(ShownProperty).isValid())))
        return new CReadingAccessible(widget);
    return nullptr;
}

} // namespace

namespace VarnoAccessibility {

void Install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&InterfaceFor);
        return true;
    }();
    (void)installed;
}

void SetReadingCaption(QWidget* reading, const QString& caption)
{
    Install();
    reading->setProperty(CaptionProperty, caption);
    AnnounceReading(reading);
}

void ShowReading(QWidget* reading, const QString& shown)
{
    const QVariant before = reading->property(ShownProperty);
    if (before.isValid() && before.toString() == shown)
        return;
    reading->setProperty(ShownProperty, shown);
    AnnounceReading(reading);
}

void MarkStatusArea(QWidget* area)
{
    Install();
    area->setProperty(StatusAreaProperty, true);
}

void AnnounceReading(QWidget* reading)
{
    QAccessibleEvent event(reading, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace VarnoAccessibility
