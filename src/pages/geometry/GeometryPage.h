#pragma once

#include "session/LaserSession.h"

#include <QWidget>

#include <string>

class CCommandNotifier;
class CSpinEdit;
class CUpDownCtrl;
class CWindowEditor;
class QGroupBox;
class QPushButton;

// What the beam stop, scan-fail and projection pages share: a group box filling the page with the
// window editor on its left and, on its right, a column of small boxes each holding a number field
// with its arrows, then "Reset" and "Save". The page shows its part of the session's model (the beam
// stop window, the scan-fail window or the gains), hears its editor (1280) and its buttons (their
// control ids) in OnCommand, and hands its commands to the session.
class CGeometryPage : public QWidget, public CSessionView
{
    Q_OBJECT

public:
    void OnModelChanged(unsigned parts) override;
    virtual void OnCommand(int id) = 0;

    // The model's part this page shows: BeamStop, Scanfail or Gains.
    const CLaserModel::Part part;
    CWindowEditor* editor = nullptr;
    QGroupBox* frame = nullptr;
    QPushButton* resetButton = nullptr;
    QPushButton* saveButton = nullptr;

protected:
    CGeometryPage(QWidget* parent, CLaserModel::Part shownPart, int dialogId, const QString& title,
                  int frameId);
    // The laser's values of the page's part changed: shown without sending anything back.
    virtual void ShowLaserValues(const CLaserModel& model) = 0;

    struct NumberField
    {
        CSpinEdit* field;
        CUpDownCtrl* arrows;
    };
    // The box at row (0 on top) of the right-hand column, its field and arrows. Fields take -100..100,
    // three digits, and start empty.
    NumberField AddNumberBox(int row, const QString& title, int boxId, int fieldId, int arrowsId);
    // Reset and Save below the boxes; their clicks come to OnCommand with their ids.
    void AddButtons(int boxRows, int resetId, int saveId);
    // The editor as a square left of the column, its top 4 pixels below the first box's, in the
    // pages' colours: button face around the area, teal hatch, black frame, white inside.
    void AddEditor(int editorId);
    // Queues command with its word as replacement key and as the echo the acknowledgement holds.
    void Submit(const std::string& command, const std::string& word);

    QGroupBox* firstBox = nullptr;

private:
    // The editor's notifications.
    CCommandNotifier* notifier;
};
