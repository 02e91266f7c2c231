#pragma once

#include "laser/GeometryValues.h"
#include "pages/geometry/GeometryPage.h"

// A page that edits one of the laser's windows by its four edges: the beam stop window and the
// scan-fail window. Every change of an edge, typed, stepped, or dragged in the picture, is sent at
// once; the laser's "?BL"/"?WD" answer fills the fields without sending anything back.
class CEdgeWindowPage : public CGeometryPage
{
    Q_OBJECT

public:
    enum Edge
    {
        LeftEdge,
        RightEdge,
        UpperEdge,
        LowerEdge,
        EdgeCount,
    };

    // What tells the two windows apart: template numbers, texts, command words and the rules.
    struct Design
    {
        int dialogId;
        const char* title;
        int frameId;
        int editorId;
        // In Edge order.
        int boxIds[EdgeCount];
        int fieldIds[EdgeCount];
        int arrowsIds[EdgeCount];
        int resetId;
        int saveId;
        // The model's window shown: BeamStop or Scanfail.
        CLaserModel::Part part;
        const char* edgeWords[EdgeCount];
        const char* saveWord;
        varno::EdgeScale scale;
        // Left may not pass right nor lower pass upper; the editor keeps the same order.
        bool keepOrder;
        bool showPicture;
    };

    CEdgeWindowPage(QWidget* parent, const Design& design);

    // 1280: the editor was dragged; Reset and Save by id.
    void OnCommand(int id) override;
    // The field of edge has changed (typed, stepped, or rewritten).
    void OnFieldChanged(int edge);
    void OnReset();
    void OnSave();

    const Design design;
    CSpinEdit* fields[EdgeCount] = {};
    CUpDownCtrl* arrows[EdgeCount] = {};
    // The page value last sent to or read from the laser, per edge.
    int last[EdgeCount] = {};

protected:
    void ShowLaserValues(const CLaserModel& model) override;

private:
    void OnEditorMoved();
    void SubmitEdge(int edge, int pageValue);
    void ShowFieldsInEditor();
};

// The beam stop window ("?BL", "!BLL" ...): edges in order, the picture of the area in the editor.
class CBeamStopPage : public CEdgeWindowPage
{
    Q_OBJECT

public:
    static const Design BeamStopDesign;
    explicit CBeamStopPage(QWidget* parent = nullptr);
};

// The scan-fail window ("?WD", "!WDL" ...): edges may cross, no picture.
class CScanfailPage : public CEdgeWindowPage
{
    Q_OBJECT

public:
    static const Design ScanfailDesign;
    explicit CScanfailPage(QWidget* parent = nullptr);
};
