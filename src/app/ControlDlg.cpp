#include "app/ControlDlg.h"

#include "SimulatorPortProvider.h"
#include "app/AboutDlg.h"
#include "app/AlarmsDlg.h"
#include "app/AuditDlg.h"
#include "app/ControlApp.h"
#include "app/LogoPage.h"
#include "app/ServiceWindows.h"
#include "app/StatusBars.h"
#include "app/errors/ErrorHistoryDlg.h"
#include "app/errors/ErrorIndicator.h"
#include "clock/DateTimePage.h"
#include "clock/TimerPage.h"
#include "diagnostics/MessagesDlg.h"
#include "diagnostics/TerminalPage.h"
#include "pages/geometry/EdgeWindowPage.h"
#include "pages/geometry/ProjectionPage.h"
#include "pages/operation/BeamModePage.h"
#include "pages/operation/StatusPage.h"
#include "requests/CommandIds.h"
#include "trend/TrendWindow.h"
#include "widgets/Accessibility.h"
#include "widgets/Announcer.h"
#include "widgets/ColorLabel.h"
#include "widgets/CommandNotifier.h"
#include "widgets/DialogUnits.h"
#include "widgets/GroupFrame.h"
#include "widgets/PageTabCtrl.h"
#include "widgets/PortComboBox.h"
#include "widgets/SessionPump.h"
#include "widgets/WindowTimers.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>

#include <functional>
#include <utility>

namespace {

constexpr int DialogWidth = 263;
constexpr int DialogHeight = 246;
constexpr int BarHeight = 25;

void CentreOnPrimaryScreen(QWidget* window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

// Hands every modal window of the program, as it shows, to the main window.
class CModalWatch : public QObject
{
public:
    CModalWatch(QObject* parent, std::function<void(QWidget*)> onModalShown)
        : QObject(parent), onShown(std::move(onModalShown))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* shown = static_cast<QWidget*>(watched);
            if (shown->isWindow() && shown->isModal())
                onShown(shown);
        }
        return false;
    }

private:
    std::function<void(QWidget*)> onShown;
};

} // namespace

CControlDlg::CControlDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      notifier(new CCommandNotifier(this, [this](int id) { OnCommand(id); })),
      timers(new CWindowTimers(this, [this](int id) { OnTimer(id); })),
      pageFrame(new CPageTabCtrl(this, IdPageFrame)),
      portGroup(new CGroupFrame(QStringLiteral("COM-Port"), this)),
      portSelector(new CPortComboBox(this, IdPortSelector)),
      programGroup(new CGroupFrame(QStringLiteral("Program"), this)),
      exitButton(new QPushButton(QStringLiteral("Exit"), this)),
      portCaption(new QLabel(QStringLiteral("COM-Port"), this)), messagesDlg(std::make_unique<CMessagesDlg>())
{
    setProperty("controlId", 102);
    setWindowTitle(QStringLiteral("VARNO Control"));
    portGroup->setProperty("controlId", IdPortGroup);
    programGroup->setProperty("controlId", IdProgramGroup);
    exitButton->setProperty("controlId", IdExit);

    session.SetLog(messagesDlg.get());
    // "Simulator" as a port name: the built-in simulated laser lives as long as the window.
    session.SetSimulator(std::make_unique<CSimulatorPortProvider>());
    pump = std::make_unique<CSessionPump>(session, *timers, TimerTick, nullptr);
    session.SetRemotePrompt(&remotePrompt);
    session.AddObserver(this);
    CentreOnPrimaryScreen(messagesDlg.get());

    // Template positions in dialog units; ArrangeWindow moves the rows below the page frame.
    const CDialogUnits du(font());
    resize(du.Size(DialogWidth, DialogHeight));
    pageFrame->setGeometry(du.Rect(4, 4, 255, 190));
    portGroup->setGeometry(du.Rect(7, 198, 82, 32));
    portSelector->setGeometry(du.Rect(15, 207, 66, 12));
    programGroup->setGeometry(du.Rect(97, 198, 110, 32));
    exitButton->setGeometry(du.Rect(130, 207, 50, 14));
    portGroup->lower();
    programGroup->lower();
    // The group box's title is what the operator sees; the label, never shown, is what a screen reader
    // takes as the selector's name (a combo box is otherwise named by its text, here the port's path).
    portCaption->setBuddy(portSelector);
    portCaption->hide();
    portSelector->setAccessibleName(portCaption->text());
    portSelector->lineEdit()->setAccessibleName(portCaption->text());
    // A page that hides with the focus (the status page at an outage) leaves it on the selector, not
    // on the next control in line, which is Exit.
    pageFrame->SetFocusHaven(portSelector);

    connect(exitButton, &QPushButton::clicked, this, [this] { OnCommand(IdExit); });
    connect(portSelector, &CPortComboBox::selectionChanged, this, [this] { OnCommand(IdPortSelector); });
}

CControlDlg::~CControlDlg()
{
    // The log window goes before the link that writes to it.
    session.SetLog(nullptr);
    pump.reset();
    session.RemoveObserver(this);
    // The pages outlive the session: it tells them nothing more.
    if (statusPage)
        statusPage->SetSession(nullptr);
    if (beamModePage)
        beamModePage->SetSession(nullptr);
    if (dateTimePage)
        dateTimePage->SetSession(nullptr);
    if (timerPage)
        timerPage->SetSession(nullptr);
    if (serviceWindows)
        serviceWindows->SetSession(nullptr);
    if (statusBars)
        statusBars->SetSession(nullptr);
    for (CGeometryPage* page :
         {static_cast<CGeometryPage*>(beamStopPage), static_cast<CGeometryPage*>(scanfailPage),
          static_cast<CGeometryPage*>(projectionPage)}) {
        if (page)
            page->SetSession(nullptr);
    }
    // The page outlives the session: its port closes before the simulated laser that may serve it.
    if (terminalPage) {
        terminalPage->Disconnect();
        terminalPage->terminal.FollowSession(nullptr);
        terminalPage->logWindow = nullptr;
    }
}

void CControlDlg::Initialise()
{
    session.SetRemotePorts(settings.stationPort, settings.callbackPort);
    CreateMenu();
    CreatePages();
    CreateStatusBars();
    pageFrame->AddPage(statusPage, QStringLiteral("Status"), false);
    pageFrame->AddPage(logoPage, QStringLiteral("Startlogo"), false);
    WirePages();
    if (serviceView) {
        serviceWindows = new CServiceWindows(
            this, menuBar, {beamModePage, beamStopPage, scanfailPage, projectionPage, timerPage});
        serviceWindows->SetSession(&session);
    }
    pageFrame->ShowPageByName(QStringLiteral("Startlogo"));
    ArrangeWindow();
    // Once the layout has given the window its size: centred with the size it is shown with.
    CentreOnScreen();
    // A modal window (a box, the clock dialog) blocks this window's keys: it gets them as well, from
    // the remote station's prompt of the first connection attempt on.
    qApp->installEventFilter(new CModalWatch(this, [this](QWidget* modal) {
        if (modal != this)
            ShareWindowKeys(modal);
    }));
    portSelector->SetPortName(settings.port);
    OnPortSelected();
    SetModeChecks(false);
    ShowRecordingState();
    // Enter must not press a button of the window.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setDefault(false);
        button->setAutoDefault(false);
    }
}

void CControlDlg::CreateMenu()
{
    menuBar = new QMenuBar(this);
    // The menu belongs to the window, also on desktops that collect menus in a global bar.
    menuBar->setNativeMenuBar(false);
    QMenu* program = menuBar->addMenu(QStringLiteral("&Program"));
    infoAction = program->addAction(QStringLiteral("&About"));
    infoAction->setText(QStringLiteral("Inf&o"));
    infoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    trendAction = program->addAction(QStringLiteral("&Trend..."));
    trendAction->setShortcut(QKeySequence(Qt::Key_F8));
    recordAction = program->addAction(QStringLiteral("&Record..."));
    recordAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    auditAction = program->addAction(QStringLiteral("&Audit trail..."));
    connect(auditAction, &QAction::triggered, this, &CControlDlg::ShowAuditTrail);
    alarmsAction = program->addAction(QStringLiteral("A&larms..."));
    alarmsAction->setShortcut(QKeySequence(Qt::Key_F9));
    connect(alarmsAction, &QAction::triggered, this, &CControlDlg::ShowAlarms);
    program->addSeparator();
    exitAction = program->addAction(QStringLiteral("&Exit"));
    exitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu* mode = menuBar->addMenu(QStringLiteral("&Mode"));
    normalAction = mode->addAction(QStringLiteral("&Normal"));
    terminalAction = mode->addAction(QStringLiteral("&Terminal"));
    normalAction->setCheckable(true);
    terminalAction->setCheckable(true);
    // F7 is a key of the window only, not a menu item.
    messagesAction = new QAction(this);
    messagesAction->setShortcut(QKeySequence(Qt::Key_F7));
    addAction(messagesAction);
    // The window's keys work from every window of the program (trend window, message log) as well.
    for (QAction* action : {infoAction, trendAction, recordAction, alarmsAction, exitAction, messagesAction})
        action->setShortcutContext(Qt::ApplicationShortcut);

    infoAction->setProperty("controlId", CommandId::About);
    exitAction->setProperty("controlId", CommandId::Exit);
    normalAction->setProperty("controlId", CommandId::NormalMode);
    terminalAction->setProperty("controlId", CommandId::TerminalMode);
    messagesAction->setProperty("controlId", CommandId::MessageLog);
    const struct
    {
        QAction* action;
        int id;
    } commands[] = {{infoAction, CommandId::About},          {exitAction, CommandId::Exit},
                    {normalAction, CommandId::NormalMode},   {terminalAction, CommandId::TerminalMode},
                    {messagesAction, CommandId::MessageLog}, {trendAction, CommandId::Trend},
                    {recordAction, CommandId::Record}};
    for (const auto& command : commands) {
        const int id = command.id;
        connect(command.action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    // A checkable item toggles itself when chosen; the marks follow the mode alone.
    connect(mode, &QMenu::triggered, this, [this] { SetModeChecks(session.IsTerminalMode()); });
    menuBar->adjustSize();
}

void CControlDlg::CreatePages()
{
    statusPage = new CStatusPage(this);
    statusPage->hide();
    dateTimePage = new CDateTimePage(this);
    logoPage = new CLogoPage(this);
    logoPage->hide();
    // The operator's window never shows the timer, beam mode and geometry pages: they are made for
    // the service view only, where each opens in a window of its own.
    if (serviceView) {
        timerPage = new CTimerPage(this);
        // The window shows a fired timer's box itself, while the session pauses polling.
        timerPage->showsTimerEvents = false;
        // The geometry pages make themselves hidden.
        beamStopPage = new CBeamStopPage(this);
        beamModePage = new CBeamModePage(this);
        beamModePage->hide();
        scanfailPage = new CScanfailPage(this);
        projectionPage = new CProjectionPage(this);
    }
    terminalPage = new CTerminalPage(this);
    terminalPage->hide();
    terminalPage->logWindow = messagesDlg.get();
    // The terminal takes the session's port over: the same simulated laser, the same station's ports,
    // and the callback server's sockets handed from one link to the other.
    terminalPage->terminal.FollowSession(&session);
}

void CControlDlg::CreateStatusBars()
{
    statusBars = new CStatusBars(this);
    statusBars->SetSession(&session);
    statusArea = statusBars;
    laserStatusBar = statusBars->laserStatus;
    beamModeBar = statusBars->beamMode;
    errorStatusBar = statusBars->errorStatus;

    announcer = new CAnnouncer(this);
    for (CColorLabel* bar : {laserStatusBar, beamModeBar, static_cast<CColorLabel*>(errorStatusBar)})
        connect(bar, &CColorLabel::spokenTextChanged, this, [this, bar] { AnnounceBar(bar); });
}

void CControlDlg::AnnounceBar(CColorLabel* bar)
{
    // A bar reset to "- - -" tells nothing the error bar's text does not say better.
    const QString spoken = bar->SpokenText();
    if (!spoken.contains(QLatin1String("- - -")))
        announcer->Announce(spoken);
}

void CControlDlg::WirePages()
{
    // The pages show the session's model and hand the operator's actions to it.
    statusPage->SetSession(&session);
    dateTimePage->SetSession(&session);
    if (!serviceView)
        return;
    timerPage->SetSession(&session);
    beamModePage->SetSession(&session);
    beamStopPage->SetSession(&session);
    scanfailPage->SetSession(&session);
    projectionPage->SetSession(&session);
}

void CControlDlg::ArrangeWindow()
{
    const int menuHeight = menuBar ? menuBar->sizeHint().height() : 0;
    if (menuBar)
        menuBar->setGeometry(0, 0, width(), menuHeight);
    const CDialogUnits du(font());
    pageFrame->move(du.X(4), menuHeight + du.Y(4));
    // The frame's height now follows the page shown; lay that page out again at the new place.
    const int shown = pageFrame->Current();
    pageFrame->ShowPage(shown);
    pageFrame->ShowPage(shown);

    QRect strip(pageFrame->x() + 12, pageFrame->geometry().bottom() + 1 + 5, 0, 0);
    if (dateTimePage) {
        dateTimePage->move(strip.topLeft());
        dateTimePage->show();
        strip = dateTimePage->geometry();
    }
    QRect port = portGroup->geometry();
    port.moveTopLeft(QPoint(strip.left() + 10, strip.bottom() + 1));
    portGroup->setGeometry(port);
    // Centred in the framed part: Qt draws the title above the frame line, not on it.
    const QRect portInside = portGroup->contentsRect().translated(port.topLeft());
    portSelector->move(port.left() + 12, portInside.center().y() + 1 - portSelector->height() / 2);
    portSelector->view()->setMinimumHeight(0);
    portSelector->setMaxVisibleItems(qMax(1, (port.height() + 100) / qMax(1, portSelector->height())));

    QRect program(port.right() + 1 + 9, port.top(), 0, port.height());
    program.setRight(pageFrame->geometry().right() - 60);
    programGroup->setGeometry(program);
    const QRect programInside = programGroup->contentsRect().translated(program.topLeft());
    exitButton->move(program.center().x() + 1 - exitButton->width() / 2 - 5,
                     programInside.center().y() + 1 - exitButton->height() / 2);

    const int bottom = port.bottom() + 1;
    statusArea->setGeometry(0, bottom + 14, width(), 48 + BarHeight);
    statusBars->Arrange(BarHeight);
    // The window frame lies outside the client area here, so only a small margin below the bars.
    setFixedSize(width(), bottom + 62 + BarHeight + 4);
}

QPoint CControlDlg::CentredFramePosition(const QSize& size, const QMargins& frameMargins,
                                         const QRect& available)
{
    const QSize frame = size.grownBy(frameMargins);
    QRect placed(QPoint(0, 0), frame);
    placed.moveCenter(available.center());
    // Taller or wider than the free area: the title bar and the left edge stay on the screen.
    placed.moveLeft(qMax(available.left(), qMin(placed.left(), available.right() + 1 - frame.width())));
    placed.moveTop(qMax(available.top(), qMin(placed.top(), available.bottom() + 1 - frame.height())));
    return placed.topLeft();
}

void CControlDlg::CentreOnScreen()
{
    const QScreen* shownOn = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (shownOn == nullptr)
        return;
    // Moved before it is shown, a window is placed by its frame's corner (under X11 the window manager
    // is asked to put the frame there), whose size is not known yet: the frame is centred as if it were
    // the window, and its title bar is never above the free area.
    const QRect frame = frameGeometry();
    const QRect inside = geometry();
    const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(),
                           frame.right() - inside.right(), frame.bottom() - inside.bottom());
    move(CentredFramePosition(size(), margins, shownOn->availableGeometry()));
}

void CControlDlg::ShareWindowKeys(QWidget* modal)
{
    for (QAction* action :
         {infoAction, trendAction, recordAction, alarmsAction, exitAction, messagesAction}) {
        if (action != nullptr && !modal->actions().contains(action))
            modal->addAction(action);
    }
}

bool CControlDlg::CancelModalDialogs()
{
    bool cancelled = false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog != nullptr && dialog != this && dialog->isVisible() && dialog->isModal()) {
            dialog->reject();
            cancelled = true;
        }
    }
    return cancelled;
}

void CControlDlg::OnCommand(int id)
{
    switch (id) {
    case IdExit:
    case CommandId::Exit:
        CloseRequest();
        break;
    case CommandId::About:
        ShowAbout();
        break;
    case CommandId::MessageLog:
        ShowMessages();
        break;
    case CommandId::Trend:
        ShowTrend();
        break;
    case CommandId::Record:
        ToggleRecording();
        break;
    case CommandId::TerminalMode:
        EnterTerminalMode();
        break;
    case CommandId::NormalMode:
        LeaveTerminalMode();
        break;
    case IdPortSelector:
        OnPortSelected();
        break;
    default:
        break;
    }
}

void CControlDlg::OnTimer(int id)
{
    switch (id) {
    case TimerTick:
        pump->OnTick();
        ShowRemoteFailure();
        break;
    case TimerTerminal:
        if (normalPending)
            LeaveTerminalWhenFree();
        else
            ShowTerminalState();
        break;
    default:
        break;
    }
}

void CControlDlg::Log(const std::string& text)
{
    if (messagesDlg)
        messagesDlg->AddLine(text);
}

void CControlDlg::CloseRequest()
{
    // Once closing, the first request's deadline and handshake stand: asking again changes nothing.
    if (ended || session.IsClosing())
        return;
    closeRequested = true;
    hide();
    // The timer's box must not hold the close: it goes, and "/REMOTE-" goes out now.
    if (timerEventBox)
        timerEventBox->close();
    // Nor any other box or dialog: what it was asking for is not done (a FIXED beam, a new clock). A
    // dialog's loop runs inside a handler of its own (the clock button's, or the session's while it
    // opens the remote station's port and asks for its address): the close goes on once that loop
    // has ended, never from inside it.
    if (CancelModalDialogs()) {
        QMetaObject::invokeMethod(this, &CControlDlg::CloseRequest, Qt::QueuedConnection);
        return;
    }
    session.Close();
    pump->Schedule();
}

void CControlDlg::FinishClose()
{
    if (messagesDlg) {
        session.SetLog(nullptr);
        if (terminalPage)
            terminalPage->logWindow = nullptr;
        messagesDlg->showMinimized();
        messagesDlg.reset();
    }
    EndDialog();
}

void CControlDlg::EndDialog()
{
    if (ended)
        return;
    ended = true;
    pump->Stop();
    timers->Stop(TimerTerminal);
    done(QDialog::Accepted);
    emit dialogEnded();
}

void CControlDlg::SetModeChecks(bool terminal)
{
    if (normalAction)
        normalAction->setChecked(!terminal);
    if (terminalAction)
        terminalAction->setChecked(terminal);
}

void CControlDlg::EnterTerminalMode()
{
    if (session.IsTerminalMode() || !session.IsOpen() || !session.IsConnected())
        return;
    SetModeChecks(true);
    // Leaves remote mode; the terminal shows at once and gets the port when the laser lets go.
    session.EnterTerminalMode();
    pump->Schedule();
    // The operator came to type.
    terminalPage->commandBox->setFocus();
}

void CControlDlg::ShowTerminalDisplay()
{
    for (int i = 0; i < pageFrame->Count(); ++i)
        pageFrame->Page(i)->hide();
    pageFrame->hide();
    terminalPage->setGeometry(pageFrame->geometry());
    terminalPage->show();
    // The terminal gets the port at the hand-over that finds the window's link closed: after the
    // laser has answered "!CHK-". A laser that never answers leaves the terminal to a port choice.
    terminalConnectPending = !session.IsOpen();
    ConnectTerminalWhenFree();
    timers->Start(TimerTerminal, 100);
}

void CControlDlg::LeaveTerminalMode()
{
    if (!session.IsTerminalMode() || normalPending)
        return;
    terminalConnectPending = false;
    SetModeChecks(false);
    terminalPage->Disconnect();
    // The terminal's reason for a port it could not open is not the main link's.
    if (!portFailureReason.isEmpty()) {
        portFailureReason.clear();
        ShowRecordingState();
    }
    errorStatusBar->SelectColors(0, 0);
    errorStatusBar->SetText(CStatusBars::TryToConnect);
    // The terminal hides with the focus: to the selector, not to the next control, which is Exit.
    QWidget* focus = focusWidget();
    if (focus != nullptr && terminalPage->isAncestorOf(focus))
        portSelector->setFocus(Qt::OtherFocusReason);
    terminalPage->hide();
    pageFrame->show();
    pageFrame->ShowPageByName(QStringLiteral("Startlogo"));
    normalPending = true;
    LeaveTerminalWhenFree();
}

// The station serves one client at a time and the terminal's and the session's remote links make
// their calls on threads of their own: each link's last calls (ClientDisconnect) go before the
// other's first (ClientConnect), or the station would drop the newcomer and the callback port
// would still be taken. A link still open has lines of its own to send ("/REMOTE-", "!CHK-") that
// its remote link has not been given yet, so an idle remote link alone says nothing.
void CControlDlg::ConnectTerminalWhenFree()
{
    if (!terminalConnectPending || !terminalPage->terminal.SessionHasLetGo())
        return;
    terminalConnectPending = false;
    terminalPage->Connect(session.PortName());
}

void CControlDlg::LeaveTerminalWhenFree()
{
    if (!terminalPage->terminal.HasLetGo())
        return;
    normalPending = false;
    timers->Stop(TimerTerminal);
    session.LeaveTerminalMode();
    pump->Schedule();
}

void CControlDlg::ShowAbout()
{
    if (showingAbout)
        return;
    showingAbout = true;
    CAboutDlg about(this);
    about.versionLine = versionText;
    about.exec();
    showingAbout = false;
}

void CControlDlg::ShowMessages()
{
    if (!messagesDlg)
        return;
    messagesDlg->showNormal();
    messagesDlg->raise();
    messagesDlg->activateWindow();
}

void CControlDlg::ShowAuditTrail()
{
    if (!auditDlg)
        auditDlg = std::make_unique<CAuditDlg>();
    // Without a path it says there is no trail.
    if (auditDlg->Path() != auditPath)
        auditDlg->SetPath(auditPath);
    if (auditDlg->isVisible())
        auditDlg->Refresh();
    auditDlg->showNormal();
    auditDlg->raise();
    auditDlg->activateWindow();
}

void CControlDlg::ShowAlarms()
{
    if (!alarmsDlg)
        alarmsDlg = std::make_unique<CAlarmsDlg>(session);
    alarmsDlg->Refresh();
    alarmsDlg->showNormal();
    alarmsDlg->raise();
    alarmsDlg->activateWindow();
    alarmsDlg->FocusFirstWaiting();
}

void CControlDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    CloseRequest();
}

void CControlDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CControlDlg::reject()
{
    // Esc does not close the main window.
}

// ---- The session's course as the window shows it --------------------------------------------------

void CControlDlg::ShowRemoteFailure()
{
    // The station's reason, as a serial port's, in the error bar's tooltip. The remote link's calls
    // run on a thread of their own, so the reason may come after the laser was given up.
    if (session.PortName() != CLaserSession::RemotePortName || session.IsConnected())
        return;
    const QString reason = QString::fromStdString(session.LinkFailureReason());
    if (reason.isEmpty() || reason == portFailureReason)
        return;
    portFailureReason = reason;
    ShowRecordingState();
}

void CControlDlg::ShowTerminalState()
{
    ConnectTerminalWhenFree();
    statusBars->ShowTerminalState(terminalPage->IsConnected(), terminalPage->StationRefusal());
    // The tooltip says why the terminal's port did not open, as it does for the main link.
    const QString reason = terminalPage->IsConnected() ? QString() : terminalPage->FailureReason();
    if (reason != portFailureReason) {
        portFailureReason = reason;
        ShowRecordingState();
    }
}

void CControlDlg::OnPortSelected()
{
    const QString text = portSelector->PortName();
    if (!text.isEmpty())
        CControlApp::ChoosePort(settings, text);
    session.OpenPort(text.toStdString());
    if (session.IsTerminalMode())
        terminalPage->Connect(session.PortName());
    pump->Schedule();
}

void CControlDlg::OnSessionEvent(const CSessionEventInfo& event)
{
    // The status bars follow the session themselves (CStatusBars); here the pages, the boxes, the
    // version text and the recording follow it.
    switch (event.kind) {
    case SessionEvent::PortOpened:
        portFailureReason.clear();
        ShowRecordingState();
        break;
    case SessionEvent::PortFailed:
        portFailureReason = QString::fromStdString(event.detail);
        ShowRecordingState();
        break;
    case SessionEvent::Connected:
        pageFrame->ShowPageByName(QStringLiteral("Status"));
        break;
    case SessionEvent::Leaving:
        if (!session.IsTerminalMode())
            pageFrame->ShowPageByName(QStringLiteral("Startlogo"));
        versionText = NotConnectedVersion;
        break;
    case SessionEvent::Lost:
        pageFrame->ShowPageByName(QStringLiteral("Startlogo"));
        ShowRemoteFailure();
        break;
    case SessionEvent::TerminalHandOver:
        ShowTerminalDisplay();
        break;
    case SessionEvent::ErrorOutput:
        // Made with the first error output: most runs never need it.
        if (!errorHistory)
            errorHistory = std::make_unique<CErrorHistoryDlg>();
        errorHistory->ShowErrorText(event.text);
        if (event.number != 0) {
            // The history shows itself once per connection.
            errorHistory->showNormal();
            errorHistory->raise();
        }
        break;
    case SessionEvent::VersionRead:
        OnVersion();
        break;
    case SessionEvent::Unsupported:
        // Not exec(): the session goes on carrying "/REMOTE-" while the box is up.
        if (!unsupportedBox) {
            unsupportedBox = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error!"),
                                             QStringLiteral("device not supported!"), QMessageBox::Ok, this);
            unsupportedBox->setAttribute(Qt::WA_DeleteOnClose);
            unsupportedBox->setWindowModality(Qt::ApplicationModal);
            unsupportedBox->setProperty("controlId", 103);
            unsupportedBox->show();
        }
        break;
    case SessionEvent::TimerFired:
        ShowTimerEvent(event.number);
        break;
    case SessionEvent::PollingResumed:
        EndTimerEvent();
        break;
    case SessionEvent::Outage:
        RecordOutage(QString::fromStdString(event.text));
        break;
    case SessionEvent::Closed:
        if (event.number != 0)
            EndDialog();
        else
            FinishClose();
        break;
    case SessionEvent::StatusRead:
        OnStatusReading();
        // The list's values follow the readings while it is up.
        if (alarmsDlg && alarmsDlg->isVisible())
            alarmsDlg->Refresh();
        // Polled once a second: the date strip's second rides on this wake-up.
        if (dateTimePage)
            dateTimePage->AdvanceAlong();
        break;
    default:
        break;
    }
}

void CControlDlg::ShowTimerEvent(long number)
{
    // Not exec(): the session holds polling itself, and a close request must still get through.
    if (!timerEventBox) {
        timerEventBox = new CTimerEventDlg(this);
        timerEventBox->setAttribute(Qt::WA_DeleteOnClose);
        connect(timerEventBox, &QDialog::finished, this, [this] {
            session.AcknowledgeTimerEvent();
            pump->Schedule();
        });
    }
    timerEventBox->text = CTimerEventDlg::EventText(number);
    timerEventBox->open();
}

void CControlDlg::EndTimerEvent()
{
    if (timerEventBox)
        timerEventBox->close();
}

void CControlDlg::OnVersion()
{
    const CLaserModel& versions = session.Model();
    std::string version = versions.laserVersion;
    // "1.20" reads "1.2 ": a trailing zero two or more places after the point becomes a blank.
    const size_t point = version.find('.');
    if (point != std::string::npos && version.size() >= point + 3 && version.back() == '0')
        version.back() = ' ';
    versionText = QStringLiteral("Laserversion: ") + QString::fromStdString(version) +
                  QStringLiteral(" (Rev. ") + QString::fromStdString(versions.hardwareRevision) +
                  QStringLiteral(")");
}
