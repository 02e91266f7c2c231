#include "widgets/PageTabCtrl.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

CPageTabCtrl::CPageTabCtrl(QWidget* parent, int controlId) : QWidget(parent), tabBar(new QTabBar(this))
{
    setProperty("controlId", controlId);
    tabBar->setDrawBase(false);
    tabBar->setExpanding(false);
    tabBar->move(2, 0);
    tabBar->hide();
    // A tab bar always keeps one tab selected, also while a tab-less page is shown; a click on that
    // tab must still bring its page back, so clicks count as well as changes.
    const auto follow = [this](int index) {
        if (index >= 0 && index != current)
            ShowPage(index);
    };
    connect(tabBar, &QTabBar::currentChanged, this, follow);
    connect(tabBar, &QTabBar::tabBarClicked, this, follow);
}

bool CPageTabCtrl::AddPage(QWidget* page, const QString& name, bool withTab)
{
    // The limit keeps the writes below inside the fixed arrays; a null page is refused too, since
    // ShowPage calls each stored page unchecked.
    if (count >= MaxPages || !page)
        return false;
    if (withTab) {
        // Inserting the first tab selects it, and the signal would reach ShowPage before the page
        // is stored.
        const QSignalBlocker block(tabBar);
        tabBar->insertTab(count, name);
        tabBar->setCurrentIndex(-1);
        tabBar->adjustSize();
        tabBar->show();
    }
    pages[count] = page;
    names[count] = name;
    hasTab[count] = withTab;
    ++count;
    return true;
}

int CPageTabCtrl::TabRowHeight() const
{
    if (tabBar->count() == 0)
        return 0;
    return tabBar->tabRect(0).height();
}

void CPageTabCtrl::SetFocusHaven(QWidget* haven)
{
    if (focusHaven)
        focusHaven->removeEventFilter(this);
    focusHaven = haven;
    if (haven)
        haven->installEventFilter(this);
}

bool CPageTabCtrl::eventFilter(QObject* watched, QEvent* event)
{
    // A key or a click in the haven: the operator works there now, and keeps the focus.
    if (watched == focusHaven &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress))
        returnFocus = nullptr;
    return QWidget::eventFilter(watched, event);
}

void CPageTabCtrl::ShowPage(int index)
{
    // The window's focus, also while another window is active: it comes back to the same control.
    QWidget* focus = window()->focusWidget();
    for (int i = 0; i < count; ++i) {
        if (i == index || pages[i]->isHidden())
            continue;
        if (focusHaven && focus != nullptr && pages[i]->isAncestorOf(focus) && focusHaven->isEnabled()) {
            // Before the page hides: hiding would hand the focus to the window's next control.
            returnFocus = focus;
            returnPage = i;
            focusHaven->setFocus(Qt::OtherFocusReason);
        }
        pages[i]->hide();
    }
    if (index < 0 || index >= count || index == current) {
        // Calling again with the current page leaves it up but forgets it, so the next call lays it
        // out again.
        current = -1;
        return;
    }
    {
        const QSignalBlocker block(tabBar);
        tabBar->setCurrentIndex(hasTab[index] ? index : -1);
    }
    setEnabled(hasTab[index]);
    const int tabHeight = TabRowHeight();
    QWidget* page = pages[index];
    const QPoint corner(2, 3 + tabHeight);
    if (page->parentWidget() == parentWidget())
        page->move(pos() + corner);
    else if (page->parentWidget())
        page->move(page->parentWidget()->mapFromGlobal(mapToGlobal(corner)));
    resize(width(), tabHeight + page->height() + 5);
    page->show();
    page->raise();
    current = index;
    if (index == returnPage) {
        // Only from the haven, where the focus was put: a control chosen since keeps it.
        QWidget* now = window()->focusWidget();
        const bool inHaven = focusHaven && (now == focusHaven || focusHaven->isAncestorOf(now));
        if (returnFocus && inHaven && returnFocus->isVisible() && returnFocus->isEnabled())
            returnFocus->setFocus(Qt::OtherFocusReason);
        returnFocus = nullptr;
        returnPage = -1;
    }
}

int CPageTabCtrl::ShowPageByName(const QString& name)
{
    int found = -1;
    for (int i = 0; i < count; ++i) {
        if (names[i] == name)
            found = i;
    }
    // If the named page is already current, ShowPage resets current to -1, yet the page stays up
    // and its index is returned.
    ShowPage(found);
    return found;
}

void CPageTabCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(this);
    option.rect = rect().adjusted(0, TabRowHeight(), 0, 0);
    option.shape = QTabBar::RoundedNorth;
    option.tabBarSize = tabBar->isVisible() ? tabBar->size() : QSize();
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
}
