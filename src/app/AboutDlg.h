#pragma once

#include <QDialog>
#include <QString>

class QLabel;

// The Info box: program name and date, the program's version, the maker's lines and the version of
// the connected laser.
class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // Puts versionLine into control 1043; the main window sets the line before showing the box.
    void showEvent(QShowEvent* event) override;

    QString versionLine;
    QLabel* versionLabel;
    // "Program version 0.1.0", the version --version gives.
    QLabel* programVersionLabel;
};
