/*
 * Turns edits of a window's four edges into laser commands, and the laser's answers into field
 * values, for two windows told apart by a Design table. Typed and stepped numbers come in through
 * OnFieldChanged, drags through OnEditorMoved; both end in SubmitEdge, which converts to the
 * laser's scale. Both also keep last up to date, and ShowLaserValues does so too: a field change
 * equal to last goes no further.
 */
#include "pages/geometry/EdgeWindowPage.h"

#include "pages/geometry/WindowEditor.h"
#include "requests/CommandIds.h"
#include "resources/ResourceImages.h"
#include "widgets/SpinEdit.h"
#include "widgets/UpDownCtrl.h"

#include <QGroupBox>

// Filled by position, so a member added to Design or moved there must change in both tables. The
// edge lists run left, right, upper, lower.
const CEdgeWindowPage::Design CBeamStopPage::BeamStopDesign = {
    105,
    "Beam Stop",
    1196,
    1016,
    {1017, 1018, 1019, 1020},
    {1034, 1035, 1036, 1037},
    {1038, 1039, 1040, 1041},
    1043,
    1042,
    CLaserModel::BeamStop,
    {"!BLL", "!BLR", "!BLO", "!BLU"},
    "!BLS",
    varno::DoublePrecisionEdgeScale,
    true,
    true,
};

const CEdgeWindowPage::Design CScanfailPage::ScanfailDesign = {
    103,
    "Scanfail",
    1197,
    1021,
    {1026, 1027, 1028, 1029},
    {1043, 1044, 1019, 1023},
    {1045, 1046, 1022, 1024},
    1049,
    1048,
    CLaserModel::Scanfail,
    {"!WDL", "!WDR", "!WDO", "!WDU"},
    "!WDS",
    varno::SinglePrecisionEdgeScale,
    false,
    false,
};

CBeamStopPage::CBeamStopPage(QWidget* parent) : CEdgeWindowPage(parent, BeamStopDesign) {}

CScanfailPage::CScanfailPage(QWidget* parent) : CEdgeWindowPage(parent, ScanfailDesign) {}

// The base is built before the member design, so its arguments must come from the parameter.
CEdgeWindowPage::CEdgeWindowPage(QWidget* parent, const Design& pageDesign)
    : CGeometryPage(parent, pageDesign.part, pageDesign.dialogId, QString::fromLatin1(pageDesign.title),
                    pageDesign.frameId),
      design(pageDesign)
{
    const char* const titles[EdgeCount] = {"Left", "Right", "Upper", "Lower"};
    for (int edge = 0; edge < EdgeCount; ++edge) {
        const NumberField box = AddNumberBox(edge, QString::fromLatin1(titles[edge]), design.boxIds[edge],
                                             design.fieldIds[edge], design.arrowsIds[edge]);
        fields[edge] = box.field;
        arrows[edge] = box.arrows;
        // Connected before the editor exists, which is why OnFieldChanged returns while editor is
        // null.
        connect(fields[edge], &CSpinEdit::textChanged, this, [this, edge] { OnFieldChanged(edge); });
    }
    AddButtons(EdgeCount, design.resetId, design.saveId);

    AddEditor(design.editorId);
    // Top gets the high value because pixels grow downwards and page values upwards: an upper edge
    // of 60 lies (60 - 100) / (-100 - 100), a fifth of the height, below the top border.
    editor->SetValueRange(varno::PageValueMin, varno::PageValueMax, varno::PageValueMax, varno::PageValueMin);
    if (design.showPicture)
        editor->LoadPicture(VarnoResources::Logo);
    editor->SetMode(6, design.keepOrder, false, design.showPicture);
}

void CEdgeWindowPage::OnCommand(int id)
{
    if (id == CommandId::WindowDragged)
        OnEditorMoved();
    else if (id == design.resetId)
        OnReset();
    else if (id == design.saveId)
        OnSave();
}

void CEdgeWindowPage::OnFieldChanged(int edge)
{
    CSpinEdit* field = fields[edge];
    if (editor == nullptr || field->IsUpdating())
        return;
    int value = field->GetValue();
    if (value == last[edge])
        return;
    // The xor below pairs 0 with 1 and 2 with 3, left with right and upper with lower, so it
    // depends on the order of Edge.
    if (design.keepOrder) {
        // Left may not lie right of right, lower not above upper: the edge stops on its partner.
        const int partner = edge ^ 1;
        const int partnerValue = fields[partner]->GetValue();
        const bool lowSide = edge == LeftEdge || edge == LowerEdge;
        // With right at 40, 55 typed into left is rewritten to 40 and 40 is sent; right stays as
        // it is.
        if (lowSide ? value > partnerValue : value < partnerValue) {
            field->SetValue(partnerValue);
            value = partnerValue;
        }
    }
    SubmitEdge(edge, value);
    ShowFieldsInEditor();
    last[edge] = field->GetValue();
}

void CEdgeWindowPage::OnReset()
{
    const int whole[EdgeCount] = {varno::PageValueMin, varno::PageValueMax, varno::PageValueMax,
                                  varno::PageValueMin};
    for (int edge : {LeftEdge, UpperEdge, RightEdge, LowerEdge})
        fields[edge]->SetValue(whole[edge]);
    // Only the edges whose last value differs are sent.
    for (int edge = 0; edge < EdgeCount; ++edge)
        OnFieldChanged(edge);
}

void CEdgeWindowPage::OnSave()
{
    Submit(design.saveWord, design.saveWord);
}

void CEdgeWindowPage::ShowLaserValues(const CLaserModel& model)
{
    const varno::WindowReply& reply = design.part == CLaserModel::BeamStop ? model.beamStop : model.scanfail;
    // The answer lists lower before upper, the reverse of Edge, so a place must be translated
    // before it indexes the fields. Edges beyond reply.count keep what they showed.
    const int edgeOf[varno::WindowReply::PlaceCount] = {LeftEdge, RightEdge, LowerEdge, UpperEdge};
    for (int place = 0; place < reply.count; ++place) {
        const int edge = edgeOf[place];
        const int value = varno::EdgePageValue(reply.laser[place], design.scale);
        // Stored first, so the change the arrows cause in the field finds nothing new to send.
        last[edge] = value;
        arrows[edge]->SetPos(value);
    }
    // OnFieldChanged returns early for these values, before its own redraw, so the window is moved
    // here.
    ShowFieldsInEditor();
}

void CEdgeWindowPage::OnEditorMoved()
{
    const CWindowEditor::Edges& values = editor->values;
    const struct
    {
        int edge;
        int value;
    } moved[] = {{LeftEdge, values.left},
                 {UpperEdge, values.top},
                 {RightEdge, values.right},
                 {LowerEdge, values.bottom}};
    for (const auto& each : moved) {
        // Edges whose value matches the field are skipped, so a drag that changes the left value
        // alone sends one command.
        if (each.value == fields[each.edge]->GetValue())
            continue;
        fields[each.edge]->SetValue(each.value);
        last[each.edge] = each.value;
        SubmitEdge(each.edge, each.value);
    }
}

void CEdgeWindowPage::SubmitEdge(int edge, int pageValue)
{
    // The word without the number is the key, so a newer position replaces a queued one of the
    // same edge only.
    const std::string word = design.edgeWords[edge];
    Submit(varno::EdgeCommand(word, varno::EdgeLaserValue(pageValue, design.scale)), word);
}

void CEdgeWindowPage::ShowFieldsInEditor()
{
    editor->SetValues(fields[LeftEdge]->GetValue(), fields[UpperEdge]->GetValue(),
                      fields[RightEdge]->GetValue(), fields[LowerEdge]->GetValue());
}
