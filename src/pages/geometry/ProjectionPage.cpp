/*
 * Edits the two gains as numbers or as a window centred in the editor, and shows the laser's
 * answers without echoing them. Typed numbers pass through OnFieldChanged, drags through
 * OnEditorMoved; both store last and submit under the axis's word. ShowLaserValues sets last
 * before the answer reaches the field, so the text change that follows stops at the comparison
 * with last.
 */
#include "pages/geometry/ProjectionPage.h"

#include "laser/GeometryValues.h"
#include "link/ProtocolText.h"
#include "pages/geometry/WindowEditor.h"
#include "requests/CommandIds.h"
#include "resources/ResourceImages.h"
#include "widgets/SpinEdit.h"
#include "widgets/UpDownCtrl.h"

namespace {

const char* const GainWords[CProjectionPage::AxisCount] = {"!GAINX", "!GAINY"};
const char* const SaveWord = "!GAINS";

} // namespace

CProjectionPage::CProjectionPage(QWidget* parent)
    : CGeometryPage(parent, CLaserModel::Gains, DialogId, QStringLiteral("Projektion"), FrameId)
{
    const NumberField x = AddNumberBox(0, QStringLiteral("X"), XBoxId, XFieldId, XArrowsId);
    const NumberField y = AddNumberBox(1, QStringLiteral("Y"), YBoxId, YFieldId, YArrowsId);
    fields[XAxis] = x.field;
    fields[YAxis] = y.field;
    arrows[XAxis] = x.arrows;
    arrows[YAxis] = y.arrows;
    for (int axis = 0; axis < AxisCount; ++axis)
        connect(fields[axis], &CSpinEdit::textChanged, this, [this, axis] { OnFieldChanged(axis); });
    AddButtons(AxisCount, ResetId, SaveId);

    AddEditor(EditorId);
    // Top is -100 here: the window is given as (-X, -Y, X, Y) and read back as its right and bottom.
    editor->SetValueRange(varno::PageValueMin, varno::PageValueMin, varno::PageValueMax, varno::PageValueMax);
    editor->LoadPicture(VarnoResources::Logo);
    // Edges may cross here, which is how a negative gain is dragged. SetMode reads the editor's
    // size, so it must follow AddEditor.
    editor->SetMode(6, false, true, true);
}

void CProjectionPage::OnCommand(int id)
{
    switch (id) {
    case CommandId::WindowDragged:
        OnEditorMoved();
        break;
    case ResetId:
        OnReset();
        break;
    case SaveId:
        Submit(SaveWord, SaveWord);
        break;
    default:
        break;
    }
}

void CProjectionPage::OnFieldChanged(int axis)
{
    CSpinEdit* field = fields[axis];
    if (editor == nullptr || field->IsUpdating())
        return;
    const int value = field->GetValue();
    if (value == last[axis])
        return;
    // A number typed beyond the range waits until leaving the field clamps it, which is a new change.
    const long typed = varno::ReadInt(field->text().toStdString());
    // With last at 50 and 150 typed, returning before last is stored lets the clamped 100 still
    // count as new and go out.
    if (typed < varno::PageValueMin || typed > varno::PageValueMax)
        return;
    last[axis] = value;
    Submit(varno::GainCommand(GainWords[axis], value, varno::GainEntry::Typed), GainWords[axis]);
    ShowFieldsInEditor();
}

void CProjectionPage::OnReset()
{
    for (CUpDownCtrl* axisArrows : arrows)
        axisArrows->SetPos(varno::PageValueMax);
    // An axis that the arrows' change has already sent equals last by now and is skipped.
    for (int axis = 0; axis < AxisCount; ++axis)
        OnFieldChanged(axis);
}

void CProjectionPage::ShowLaserValues(const CLaserModel& model)
{
    const varno::GainReply& reply = model.gains;
    const struct
    {
        bool read;
        int laser;
    } gains[AxisCount] = {{reply.hasX, reply.x}, {reply.hasY, reply.y}};
    for (int axis = 0; axis < AxisCount; ++axis) {
        // An answer may hold one axis only; the other keeps its field and its last value.
        if (!gains[axis].read)
            continue;
        // Stored first, so the change the arrows cause in the field finds nothing new to send.
        last[axis] = varno::GainPageValue(gains[axis].laser);
        arrows[axis]->SetPos(last[axis]);
    }
    ShowFieldsInEditor();
}

void CProjectionPage::OnEditorMoved()
{
    // In a symmetric window right and bottom are enough: dragging the left edge moves the right
    // one too.
    const int dragged[AxisCount] = {editor->values.right, editor->values.bottom};
    for (int axis = 0; axis < AxisCount; ++axis) {
        if (dragged[axis] == fields[axis]->GetValue())
            continue;
        fields[axis]->SetValue(dragged[axis]);
        last[axis] = dragged[axis];
        Submit(varno::GainCommand(GainWords[axis], dragged[axis], varno::GainEntry::Dragged),
               GainWords[axis]);
    }
}

void CProjectionPage::ShowFieldsInEditor()
{
    const int x = fields[XAxis]->GetValue();
    const int y = fields[YAxis]->GetValue();
    // In bounds from 6 to 206, a gain of 80 gives an inset of 20 and edges at 26 and 186; -50
    // gives an inset of 150, edges at 156 and 56, and so a mirrored picture.
    editor->SetValues(-x, -y, x, y);
}
