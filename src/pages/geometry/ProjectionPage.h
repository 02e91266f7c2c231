#pragma once

#include "pages/geometry/GeometryPage.h"

// The laser's projection gains in X and Y, -100 to 100 percent, a negative gain mirroring the image.
// The editor shows the picture scaled into a window centred on the area, so dragging one edge moves
// the opposite one too, and mirrors the picture when the edges cross.
class CProjectionPage : public CGeometryPage
{
    Q_OBJECT

public:
    static constexpr int DialogId = 106;
    static constexpr int FrameId = 1195;
    static constexpr int EditorId = 114;
    static constexpr int XBoxId = 1193;
    static constexpr int YBoxId = 1194;
    static constexpr int XFieldId = 1017;
    static constexpr int YFieldId = 1018;
    static constexpr int XArrowsId = 1020;
    static constexpr int YArrowsId = 1021;
    static constexpr int ResetId = 1007;
    static constexpr int SaveId = 1006;

    enum Axis
    {
        XAxis,
        YAxis,
        AxisCount,
    };

    explicit CProjectionPage(QWidget* parent = nullptr);

    // 1280: the editor was dragged; Reset and Save by id.
    void OnCommand(int id) override;
    void OnFieldChanged(int axis);
    void OnReset();

    CSpinEdit* fields[AxisCount] = {};
    CUpDownCtrl* arrows[AxisCount] = {};
    // The gain last sent to or read from the laser, per axis.
    int last[AxisCount] = {};

protected:
    void ShowLaserValues(const CLaserModel& model) override;

private:
    void OnEditorMoved();
    void ShowFieldsInEditor();
};
