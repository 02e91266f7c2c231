/*
 * Keeps pages in parallel arrays and shows one over a frame that resizes to fit it. A tab
 * selection or click and a call from the program both end in ShowPage, which hides the others,
 * sets the tab, places the page and records it as current. Signals of the tab bar are blocked
 * while the code itself changes it, so those changes do not come back as requests to show a page.
 */
#include "widgets/PageTabCtrl.h"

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

void CPageTabCtrl::ShowPage(int index)
{
    // Hiding comes before the index check, so an index out of range leaves no page up.
    for (int i = 0; i < count; ++i) {
        if (i != index)
            pages[i]->hide();
    }
    if (index < 0 || index >= count || index == current) {
        // Calling again with the current page leaves it up but forgets it, so the next call lays it
        // out again.
        current = -1;
        return;
    }
    {
        // current still holds the old page here, so an unblocked signal would enter ShowPage a
        // second time.
        const QSignalBlocker block(tabBar);
        tabBar->setCurrentIndex(hasTab[index] ? index : -1);
    }
    setEnabled(hasTab[index]);
    const int tabHeight = TabRowHeight();
    QWidget* page = pages[index];
    const QPoint corner(2, 3 + tabHeight);
    // A sibling shares the frame's coordinate system; a page with another parent needs the corner
    // mapped through global coordinates.
    if (page->parentWidget() == parentWidget())
        page->move(pos() + corner);
    else if (page->parentWidget())
        page->move(page->parentWidget()->mapFromGlobal(mapToGlobal(corner)));
    // With a tab row of 20 and a page of 200 the frame becomes 225 high: 23 above the page and 2
    // below it.
    resize(width(), tabHeight + page->height() + 5);
    page->show();
    // The frame would otherwise cover a sibling that lies below it in the stacking order.
    page->raise();
    current = index;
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
