// Renders the windows and pages of the program to PNG files without a display, for review.
//   varno-render <output folder>

#include "app/AboutDlg.h"
#include "app/ControlApp.h"
#include "app/ControlDlg.h"
#include "app/LogoPage.h"
#include "app/errors/ErrorIndicator.h"
#include "clock/AnalogClock.h"
#include "clock/Calendar.h"
#include "clock/DateTimeDlg.h"
#include "clock/DateTimePage.h"
#include "clock/TimerEventDlg.h"
#include "clock/TimerPage.h"
#include "clock/TimerSettingDlg.h"
#include "clock/TypedEdit.h"
#include "diagnostics/MessagesDlg.h"
#include "pages/geometry/EdgeWindowPage.h"
#include "pages/geometry/ProjectionPage.h"
#include "pages/geometry/WindowEditor.h"
#include "pages/operation/BeamModePage.h"
#include "resources/ResourceImages.h"
#include "session/LaserSession.h"
#include "widgets/ColorLabel.h"
#include "widgets/DialogUnits.h"
#include "widgets/ImageButton.h"
#include "widgets/PageTabCtrl.h"
#include "widgets/PortComboBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace {

// A page showing a session as the main window wires them.
template <typename Page> struct CWired
{
    // The page keeps working with the session through a pointer, so the session has to outlive
    // this object. In main the session is declared before every CWired, and is therefore destroyed
    // after them.
    explicit CWired(CLaserSession& session) { page.SetSession(&session); }
    Page page;
};

// The line as the link would hand it to the request of kind, and what it sets off delivered.
void Answer(CLaserSession& session, RequestKind kind, const char* line)
{
    session.RouteLine(kind, line);
    QCoreApplication::sendPostedEvents();
}

// Returns false when the picture could not be written, for example because the folder is missing
// or read-only. The name comes without extension; the ".png" added here is also what tells Qt
// which format to write.
bool Save(QWidget* widget, const QDir& out, const char* name)
{
    widget->ensurePolished();
    const QString path = out.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    // grab draws the widget and its children into a pixmap, so one control inside a dialog can be
    // pictured on its own.
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const char* const usage = "usage: varno-render <output folder>\n"
                              "Draws every window of the program offscreen and writes one PNG file per "
                              "window into the folder.\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    // An option is never taken for a folder name.
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(usage, stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(CDialogUnits::DialogFont());
    VarnoResources::Load();
    // Settings go to a throw-away folder, never to the user's own.
    QTemporaryDir home;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    CControlApp::WritePortSetting(QStringLiteral("COM7"));

    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    bool ok = true;
    // The laser's answers reach the pages through a session, as in the main window.
    CLaserSession session;

    // The clock shows a fixed moment, so that the pictures do not change from run to run.
    const auto fixedTime = [] { return CDateTime::FromParts(2003, 9, 8, 23, 58, 59); };
    CControlDlg window;
    window.Initialise();
    window.dateTimePage->localTime = fixedTime;
    window.dateTimePage->SetClock(fixedTime());
    window.show();
    ok = Save(&window, out, "main-window") && ok;

    window.laserStatusBar->SelectColors(0, 2);
    window.laserStatusBar->SetText(QStringLiteral("Laserstatus: RUN"));
    window.beamModeBar->SelectColors(0, 2);
    window.beamModeBar->SetText(QStringLiteral("Beammode: CONTINUOUS"));
    window.errorStatusBar->SelectColors(0, 2);
    window.errorStatusBar->SetText(QString());
    ok = Save(&window, out, "main-window-bars-green") && ok;
    window.pageFrame->ShowPageByName(QStringLiteral("Status"));
    ok = Save(&window, out, "main-window-status-page") && ok;

    CDateTimePage strip;
    strip.localTime = fixedTime;
    strip.SetClock(fixedTime());
    strip.show();
    ok = Save(&strip, out, "date-time-strip") && ok;

    CDateTimeDlg clockDialog;
    clockDialog.localTime = fixedTime;
    clockDialog.SetValue(fixedTime());
    clockDialog.show();
    clockDialog.OnTimer(CDateTimeDlg::TimerRun);
    ok = Save(&clockDialog, out, "date-time-dialog") && ok;
    clockDialog.calendar->SetDate(CDateTime::FromParts(2004, 2, 29));
    clockDialog.timeField->typed = true;
    clockDialog.timeField->setText(QStringLiteral("6:30"));
    clockDialog.analogClock->OnTimer(CAnalogClock::TimerOwn);
    ok = Save(&clockDialog, out, "date-time-dialog-february-2004-half-past-six") && ok;
    clockDialog.calendar->SetDate(CDateTime::FromParts(2003, 10, 1));
    ok = Save(clockDialog.calendar, out, "calendar-october-2003") && ok;
    clockDialog.analogClock->SetTime(CDateTime::FromParts(2003, 9, 8, 3, 0, 0));
    clockDialog.analogClock->resize(clockDialog.analogClock->height(), clockDialog.analogClock->width());
    ok = Save(clockDialog.analogClock, out, "analog-clock-three-higher-than-wide") && ok;

    CAboutDlg about;
    about.versionLine = QStringLiteral("Laserversion: 1.2  (Rev. 0503)");
    about.show();
    ok = Save(&about, out, "about-box") && ok;

    CMessagesDlg messages;
    for (int i = 0; i < 30; ++i)
        messages.AddLine(i % 2 ? "Send:?STAT!" : "Sending:?STAT\r(?STAT)!");
    messages.show();
    ok = Save(&messages, out, "message-log") && ok;
    messages.resize(messages.width() + 200, messages.height() + 80);
    ok = Save(&messages, out, "message-log-wider") && ok;

    CLogoPage logo;
    logo.show();
    ok = Save(&logo, out, "logo-page") && ok;

    // The timer page as the service view (--service) shows it.
    CWired<CTimerPage> timers(session);
    CTimerPage& timerPage = timers.page;
    for (const char* answer :
         {"?TIMR T0 AN XSL BM H00 M00 S00 ACK", "?TIMR T1 AY XRN100 BM H10 M16 S23 D08 N09 Y2003 ACK",
          "?TIMR T3 AY XSL BF H06 M30 S00 ACK"})
        Answer(session, RequestKind::Timer, answer);
    timerPage.show();
    ok = Save(&timerPage, out, "timer-page") && ok;

    // The setting dialog as the page's "Edit" opens it for timer 1, pictured from inside its loop.
    CTimerSettingDlg& setting = timerPage.settingDlg;
    QTimer::singleShot(0, &setting, [&] {
        ok = Save(&setting, out, "timer-setting-dialog") && ok;
        setting.reject();
    });
    varno::TimerEntry edited = timerPage.Entry(1);
    setting.Edit(edited, true);

    CTimerEventDlg timerEvent;
    timerEvent.text = CTimerEventDlg::EventText(4);
    timerEvent.show();
    ok = Save(&timerEvent, out, "timer-event-box") && ok;

    QWidget gallery;
    auto* layout = new QVBoxLayout(&gallery);
    const QColor orange(255, 100, 0);
    const QColor green(0, 170, 0);
    for (int background = 0; background < 3; ++background) {
        auto* label = new CColorLabel(&gallery);
        label->SetColors(Qt::black, orange, orange, QColor(200, 200, 0), green);
        label->SelectColors(background == 1 ? 1 : 0, background);
        label->text = QStringLiteral("Colour label, background %1").arg(background);
        label->setMinimumHeight(25);
        layout->addWidget(label);
    }
    auto* row = new QHBoxLayout;
    for (int state = 0; state < 3; ++state) {
        auto* button = new CImageButton(&gallery);
        button->SetImage(VarnoResources::LampNormal, 0, QColor(254, 254, 254));
        button->SetImage(VarnoResources::LampPressed, 1, Qt::white);
        button->SetImage(VarnoResources::LampActive, 2, QColor(254, 254, 254));
        button->SetState(state);
        button->setFixedSize(40, 40);
        row->addWidget(button);
    }
    layout->addLayout(row);
    auto* selector = new CPortComboBox(&gallery);
    selector->setEditText(QStringLiteral("Simulator"));
    layout->addWidget(selector);
    gallery.resize(320, 200);
    gallery.show();
    ok = Save(&gallery, out, "widgets") && ok;

    // The geometry pages as the service view (--service) shows them.
    // Each row: the page, a reply from the laser (or none), the picture's name.
    CWired<CBeamStopPage> beamStop(session);
    CWired<CScanfailPage> scanfail(session);
    CWired<CProjectionPage> projection(session);
    const struct
    {
        CGeometryPage* page;
        RequestKind kind;
        const char* reply;
        const char* name;
    } geometry[] = {
        {&beamStop.page, RequestKind::BeamStop, nullptr, "beam-stop-page"},
        {&beamStop.page, RequestKind::BeamStop, "?BL L200 R40 U220 O60 ACK", "beam-stop-page-window"},
        {&scanfail.page, RequestKind::Scanfail, "?WD L180 R60 U200 O30 ACK", "scanfail-page"},
        {&scanfail.page, RequestKind::Scanfail, "?WD L60 R180 U200 O30 ACK", "scanfail-page-crossed"},
        {&projection.page, RequestKind::Gain, "?GAIN X255 Y255 ACK", "projection-page"},
        {&projection.page, RequestKind::Gain, "?GAIN X150 Y200 ACK", "projection-page-smaller"},
        {&projection.page, RequestKind::Gain, "?GAIN X-150 Y200 ACK", "projection-page-mirrored-x"},
        {&projection.page, RequestKind::Gain, "?GAIN X-200 Y-120 ACK", "projection-page-mirrored-both"},
    };
    for (const auto& picture : geometry) {
        if (picture.reply != nullptr)
            Answer(session, picture.kind, picture.reply);
        picture.page->show();
        ok = Save(picture.page, out, picture.name) && ok;
    }

    // The beam mode page as the service view shows it, after the laser has reported a modulated beam,
    // and the warning a click on FIXED raises, pictured from inside the warning's loop.
    CWired<CBeamModePage> beamMode(session);
    Answer(session, RequestKind::BeamMode, "?LEV L050 M ACK");
    beamMode.page.show();
    ok = Save(&beamMode.page, out, "beam-mode-page") && ok;
    bool warned = false;
    QTimer::singleShot(0, &beamMode.page, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        warned = true;
        ok = Save(box, out, "fixed-beam-warning") && ok;
        box->button(QMessageBox::Cancel)->click();
    });
    beamMode.page.fixedButton->click();
    if (!warned) {
        std::printf("FAILED fixed-beam-warning: no warning box\n");
        ok = false;
    }

    // The editor alone in its states: overlapping handles on a collapsed window, centre handle absent
    // in symmetric mode.
    CWindowEditor editor;
    editor.resize(200, 200);
    editor.SetValueRange(-100, 100, 100, -100);
    editor.SetEditorColors(editor.palette().color(QPalette::Button), QColor(10, 180, 180), Qt::black,
                           Qt::white);
    editor.SetMode(6, true, false, false);
    editor.show();
    ok = Save(&editor, out, "window-editor-whole-area") && ok;
    editor.SetValues(-20, 30, -20, -60);
    ok = Save(&editor, out, "window-editor-collapsed") && ok;
    editor.SetValueRange(-100, -100, 100, 100);
    editor.LoadPicture(VarnoResources::Logo);
    editor.SetMode(6, false, true, true);
    editor.SetValues(0, 0, 0, 0);
    ok = Save(&editor, out, "window-editor-symmetric-zero") && ok;

    return ok ? 0 : 1;
}
