/*
 * Builds the layout the window pages share and links it to the session. A derived constructor
 * calls AddNumberBox for its rows, then AddButtons, then AddEditor, which needs the first box to
 * find its place. Editor notifications and button clicks both arrive in OnCommand, commands leave
 * through Submit, and model changes that touch the page's part reach ShowLaserValues.
 */
#include "pages/geometry/GeometryPage.h"

#include "laser/GeometryValues.h"
#include "pages/geometry/WindowEditor.h"
#include "widgets/CommandNotifier.h"
#include "widgets/DialogUnits.h"
#include "widgets/SpinEdit.h"
#include "widgets/UpDownCtrl.h"

#include <QGroupBox>
#include <QPushButton>

#include <algorithm>

namespace {

// Dialog units of the page template: a 245 x 183 page, the column of boxes on the right.
constexpr int PageWidth = 245;
constexpr int PageHeight = 183;
constexpr int ColumnX = 176;
constexpr int ColumnWidth = 58;
constexpr int FirstBoxY = 12;
constexpr int BoxHeight = 28;
constexpr int BoxPitch = 31;

} // namespace

// OnCommand is pure virtual at this point; the lambda may be stored here but must not run until
// the derived page is built.
CGeometryPage::CGeometryPage(QWidget* parent, CLaserModel::Part shownPart, int dialogId, const QString& title,
                             int frameId)
    : QWidget(parent), part(shownPart),
      notifier(new CCommandNotifier(this, [this](int id) { OnCommand(id); }))
{
    setProperty("controlId", dialogId);
    setFont(CDialogUnits::DialogFont());
    const CDialogUnits du(font());
    setFixedSize(du.Size(PageWidth, PageHeight));
    frame = new QGroupBox(title, this);
    frame->setProperty("controlId", frameId);
    frame->setGeometry(du.Rect(4, 2, PageWidth - 8, PageHeight - 5));
    // Created hidden and never shown by the main window; it keeps the laser's values all the same.
    hide();
}

void CGeometryPage::OnModelChanged(unsigned parts)
{
    // parts is a bit mask: a change without this page's bit is ignored, as is one that comes while
    // no session is set.
    if (session != nullptr && (parts & part) != 0)
        ShowLaserValues(session->Model());
}

CGeometryPage::NumberField CGeometryPage::AddNumberBox(int row, const QString& title, int boxId, int fieldId,
                                                       int arrowsId)
{
    const CDialogUnits du(font());
    const int top = FirstBoxY + row * BoxPitch;
    auto* box = new QGroupBox(title, this);
    box->setProperty("controlId", boxId);
    box->setGeometry(du.Rect(ColumnX, top, ColumnWidth, BoxHeight));
    if (firstBox == nullptr)
        firstBox = box;

    // The field is a sibling of the box, not its child: its rectangle counts from the page, and
    // being created later it lies on top.
    auto* field = new CSpinEdit(this);
    field->setProperty("controlId", fieldId);
    field->setGeometry(du.Rect(ColumnX + 8, top + 12, ColumnWidth - 16, 12));
    field->setAlignment(Qt::AlignCenter);
    field->filter = true;
    field->digits = 3;
    field->minimum = varno::PageValueMin;
    field->maximum = varno::PageValueMax;

    auto* arrows = new CUpDownCtrl(this, arrowsId);
    arrows->SetBuddy(field);
    arrows->SetRange(varno::PageValueMin, varno::PageValueMax);
    return {field, arrows};
}

void CGeometryPage::AddButtons(int boxRows, int resetId, int saveId)
{
    const CDialogUnits du(font());
    // Four rows give 12 + 4 * 31 + 3 = 139, so Save spans 156 to 170 and stays above the frame's
    // lower border at 180.
    const int top = FirstBoxY + boxRows * BoxPitch + 3;
    resetButton = new QPushButton(QStringLiteral("Reset"), this);
    resetButton->setProperty("controlId", resetId);
    resetButton->setGeometry(du.Rect(ColumnX + 4, top, ColumnWidth - 8, 14));
    saveButton = new QPushButton(QStringLiteral("Save"), this);
    saveButton->setProperty("controlId", saveId);
    saveButton->setGeometry(du.Rect(ColumnX + 4, top + 17, ColumnWidth - 8, 14));
    for (QPushButton* button : {resetButton, saveButton}) {
        button->setAutoDefault(false);
        const int id = button->property("controlId").toInt();
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    }
}

void CGeometryPage::AddEditor(int editorId)
{
    editor = new CWindowEditor(this, editorId);
    editor->owner = notifier;
    const QRect inside = frame->geometry();
    const QRect column = firstBox->geometry();
    const int top = column.top() + 4;
    const int left = inside.left() + 8;
    // The smaller free extent wins: 278 pixels beside the column and 250 down to the frame give a
    // square of 250.
    const int side = std::min(column.left() - 8 - left, inside.bottom() - 8 - top);
    editor->setGeometry(left, top, side, side);
    editor->SetEditorColors(palette().color(QPalette::Button), QColor(10, 180, 180), Qt::black, Qt::white);
}

void CGeometryPage::Submit(const std::string& command, const std::string& word)
{
    // Without a session the command is dropped, not kept for later.
    if (session != nullptr)
        session->SendGeometry(part, command, word);
}
