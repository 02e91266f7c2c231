#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QTabBar;

// A tab frame that holds named pages and shows one at a time, through its tabs or, for pages
// registered without a tab, only under program control. Pages are siblings of the frame (children of
// the same window), placed over it when shown.
class CPageTabCtrl : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MaxPages = 10;

    explicit CPageTabCtrl(QWidget* parent = nullptr, int controlId = -1);

    // Pages with tabs come first: a tab's index is its page's index. False when the frame is full.
    bool AddPage(QWidget* page, const QString& name, bool withTab);
    void ShowPage(int index);
    // The last page registered under exactly this name, or -1 (which hides every page).
    int ShowPageByName(const QString& name);

    int Count() const { return count; }
    int Current() const { return current; }
    QWidget* Page(int index) const { return index >= 0 && index < count ? pages[index] : nullptr; }
    QTabBar* TabBar() const { return tabBar; }
    // Height of the tab row, 0 without tab items.
    int TabRowHeight() const;

    // Where the keyboard focus goes when the page holding it hides. Without one, the window would pass
    // it on to its next control, whatever that does (Exit, for the main window). The page shown again
    // gets the focus back, unless the operator has used the haven or moved on meanwhile.
    void SetFocusHaven(QWidget* haven);
    QWidget* FocusHaven() const { return focusHaven; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTabBar* tabBar;
    QWidget* pages[MaxPages] = {};
    QString names[MaxPages];
    bool hasTab[MaxPages] = {};
    int count = 0;
    int current = -1;
    QPointer<QWidget> focusHaven;
    // The control that had the focus when its page hid, and that page.
    QPointer<QWidget> returnFocus;
    int returnPage = -1;
};
