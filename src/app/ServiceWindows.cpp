#include "app/ServiceWindows.h"

#include "clock/TimerPage.h"
#include "pages/geometry/EdgeWindowPage.h"
#include "pages/geometry/ProjectionPage.h"
#include "pages/operation/BeamModePage.h"
#include "requests/CommandIds.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>

namespace {

const struct
{
    const char* item;
    const char* title;
} Items[CServiceWindows::KindCount] = {
    {"Beam &Mode...", "Beam Mode"},   {"Beam &Stop...", "Beam Stop"}, {"Sc&an-Fail...", "Scan-Fail"},
    {"&Projection...", "Projection"}, {"&Timers...", "Timers"},
};

// Space between the main window and the service windows, and between service windows.
constexpr int Gap = 8;

// The menu after which "&Service" goes, or null.
QAction* ModeMenu(const QMenuBar* menuBar)
{
    for (QAction* action : menuBar->actions()) {
        if (action->menu() != nullptr && action->text() == QStringLiteral("&Mode"))
            return action;
    }
    return nullptr;
}

} // namespace

CServiceWindows::CServiceWindows(QWidget* mainWindow, QMenuBar* menuBar, const Pages& shown)
    : QObject(mainWindow), mainWindow(mainWindow)
{
    pages = {shown.beamMode, shown.beamStop, shown.scanfail, shown.projection, shown.timers};

    menu = new QMenu(QStringLiteral("&Service"), menuBar);
    const QList<QAction*> bar = menuBar->actions();
    const qsizetype mode = bar.indexOf(ModeMenu(menuBar));
    if (mode >= 0 && mode + 1 < bar.size())
        menuBar->insertMenu(bar[mode + 1], menu);
    else
        menuBar->addMenu(menu);

    // Ctrl+I and Ctrl+Q work in every page's window, as they do in the main window.
    QList<QAction*> windowKeys;
    for (QAction* action : menuBar->findChildren<QAction*>()) {
        const int id = action->property("controlId").toInt();
        if (id == CommandId::About || id == CommandId::Exit)
            windowKeys.append(action);
    }

    for (int kind = 0; kind < KindCount; ++kind) {
        QWidget* page = pages[kind];
        if (page == nullptr)
            continue;
        // A dialog window, though not modal: window managers keep it above the main window it belongs
        // to. As a plain window it went behind the main window whenever the operator clicked that,
        // for instance to open the next one from the menu.
        auto* window = new QWidget(mainWindow, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                   Qt::WindowCloseButtonHint);
        window->setWindowTitle(QString::fromLatin1(Items[kind].title));
        window->addActions(windowKeys);
        // Reparenting hides the page; Open shows it.
        page->setParent(window);
        page->move(0, 0);
        window->setFixedSize(page->size());
        window->installEventFilter(this);
        windows[kind] = window;

        actions[kind] = menu->addAction(QString::fromLatin1(Items[kind].item));
        connect(actions[kind], &QAction::triggered, this, [this, kind] { Open(kind); });
    }
    mainWindow->installEventFilter(this);
}

void CServiceWindows::OnSessionEvent(const CSessionEventInfo& /*event*/)
{
    if (LinkReady() != followedReady)
        FollowLink();
}

bool CServiceWindows::LinkReady() const
{
    return session == nullptr || (session->IsConnected() && !session->IsTerminalMode());
}

void CServiceWindows::Open(int kind)
{
    if (kind < 0 || kind >= KindCount || windows[kind].isNull() || pages[kind].isNull())
        return;
    QWidget* window = windows[kind];
    if (!placed[kind]) {
        PlaceBesideMainWindow(kind);
        placed[kind] = true;
    }
    pages[kind]->show();
    window->show();
    window->raise();
    window->activateWindow();
    FollowLink();
}

void CServiceWindows::FollowLink()
{
    const bool ready = LinkReady();
    followedReady = ready;
    for (QWidget* page : pages) {
        if (page != nullptr)
            page->setEnabled(ready);
    }
    if (!ready) {
        // A FIXED confirmed now would go out to whichever laser answers the next connection.
        for (QWidget* window : windows) {
            if (window == nullptr)
                continue;
            for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
                if (!box->isVisible())
                    continue;
                if (QAbstractButton* cancel = box->button(QMessageBox::Cancel))
                    cancel->click();
                else
                    box->reject();
            }
        }
    }
}

bool CServiceWindows::eventFilter(QObject* watched, QEvent* event)
{
    // Hidden by the program (closed), not minimised by the window system.
    if (event->type() != QEvent::Hide || event->spontaneous())
        return false;
    if (watched == mainWindow) {
        // The main window hides on a close request: its service windows go with it.
        for (QWidget* window : windows) {
            if (window != nullptr)
                window->hide();
        }
        return false;
    }
    for (int kind = 0; kind < KindCount; ++kind) {
        if (watched == windows[kind] && !pages[kind].isNull())
            pages[kind]->hide();
    }
    return false;
}

void CServiceWindows::PlaceBesideMainWindow(int kind)
{
    // Cells as large as the largest window, in columns right of the main window and then left of it,
    // each filled top to bottom in menu order; where the screen has no room, cascaded over the main
    // window. Frames of windows not shown yet are taken to be as thick as the main window's.
    const QRect main = mainWindow->frameGeometry();
    const QSize frame = main.size() - mainWindow->size();
    const QScreen* screen = mainWindow->screen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : main;
    QSize cell;
    int slot = 0;
    for (int each = 0; each < KindCount; ++each) {
        if (windows[each].isNull())
            continue;
        cell = cell.expandedTo(windows[each]->size() + frame);
        if (each < kind)
            ++slot;
    }
    const int rows = qMax(1, (area.height() + Gap) / (cell.height() + Gap));
    const int top =
        qMax(area.top(), qMin(main.top(), area.bottom() + 1 - (rows * (cell.height() + Gap) - Gap)));
    const int rightColumns =
        qMax(0, (area.right() + 1 - (main.right() + 1 + Gap) + Gap) / (cell.width() + Gap));
    const int leftColumns = qMax(0, (main.left() - Gap - area.left() + Gap) / (cell.width() + Gap));
    const int column = slot / rows;
    QPoint at = main.topLeft() + QPoint(24, 24) * (slot + 1);
    if (column < rightColumns)
        at = QPoint(main.right() + 1 + Gap + column * (cell.width() + Gap), top);
    else if (column < rightColumns + leftColumns)
        at = QPoint(main.left() - Gap - cell.width() - (column - rightColumns) * (cell.width() + Gap), top);
    if (column < rightColumns + leftColumns)
        at.ry() += (slot % rows) * (cell.height() + Gap);
    const QSize size = windows[kind]->size() + frame;
    windows[kind]->move(qBound(area.left(), at.x(), qMax(area.left(), area.right() + 1 - size.width())),
                        qBound(area.top(), at.y(), qMax(area.top(), area.bottom() + 1 - size.height())));
}
