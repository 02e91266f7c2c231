#pragma once

#include "audit/AuditFile.h"

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

// The audit trail's entries, newest first, and the check of its chain. Reads the file when shown, on
// "Refresh" and on "Verify", and never writes to it. Modeless; closing only hides it.
class CAuditDlg : public QDialog
{
    Q_OBJECT

public:
    // One entry as the table shows it, with its line number in the file (what a verdict names).
    struct Row
    {
        long long line = 0;
        varno::AuditEntry entry;
    };

    enum Column
    {
        ColumnLine,
        ColumnTime,
        ColumnSource,
        ColumnWho,
        ColumnAction,
        ColumnBefore,
        ColumnAfter,
        ColumnResult,
        ColumnCount
    };

    explicit CAuditDlg(QWidget* parent = nullptr);
    ~CAuditDlg() override;

    // The trail's file; empty when the program keeps none.
    void SetPath(const std::string& path);
    const std::string& Path() const { return path; }

    // Reads the file into the table; the verdict of an earlier check goes, as it may no longer hold.
    void Refresh();
    // Reads the file into the table and checks the chain of the same bytes.
    void Verify();

    // The words of a verdict, as the shell tool's "audit verify" prints them.
    static QString VerdictText(const std::string& path, const varno::AuditVerdict& verdict);
    // A recorded text with its control bytes as \xNN, so a recorded line cannot lay out the table.
    static QString Printable(const std::string& text);

    // Rows newest first, as the table holds them.
    const std::vector<Row>& Rows() const { return rows; }

    QLabel* fileLabel;
    QTableView* table;
    // How many entries were read, or why the file could not be read.
    QLabel* readState;
    // The last check's verdict, selectable so the last hash can be copied and noted elsewhere.
    QLabel* verdictLabel;
    QPushButton* verifyButton;
    QPushButton* refreshButton;
    QPushButton* closeButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    class CEntryModel;

    // Reads the file's bytes into the table; false (with the reason shown) when it cannot be read.
    bool ReadFile(std::string& text, std::string& why);
    void ShowNoTrail();

    std::string path;
    std::vector<Row> rows;
    CEntryModel* model;
};
