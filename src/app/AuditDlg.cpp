/*
 * Shows the records of an audit file in a table and the outcome of checking them. SetPath only
 * names the file; showing the dialog, Refresh and Verify each read it whole through ReadFile.
 * ReadFile fills rows, which the table model reads by reference, so a change to rows has to be
 * followed by the model's Reset. Verify checks the very text that filled the table and finds the
 * broken record by the line number kept in each row.
 */
#include "app/AuditDlg.h"

#include "link/ProtocolText.h"

#include "widgets/DialogUnits.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>
#include <utility>

// A read-only table over the dialog's rows. It keeps no data of its own: cells and tooltips are
// made from the record each time the view asks.
class CAuditDlg::CEntryModel : public QAbstractTableModel
{
public:
    explicit CEntryModel(QObject* parent, const std::vector<Row>& rows)
        : QAbstractTableModel(parent), rows(rows)
    {}

    // Called once rows has its new content. The view drops its selection and asks for everything
    // again, which is why ReadFile selects a row afterwards.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // The table is flat: a valid parent is a cell, and cells have no children.
        return parent.isValid() ? 0 : static_cast<int>(rows.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= static_cast<int>(rows.size()))
            return {};
        const Row& row = rows[static_cast<size_t>(index.row())];
        // Assistive tools get the same text as the screen, control bytes made visible included.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return Cell(row, index.column());
        if (role == Qt::ToolTipRole)
            return Details(row);
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Indexed by section, so the order must follow the Column enum: section 5 is ColumnBefore
        // and reads "Before". A column added there needs its name here.
        static const char* const names[ColumnCount] = {"Line",   "Time",   "Source", "Who",
                                                       "Action", "Before", "After",  "Result"};
        if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount ||
            (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
            return QAbstractTableModel::headerData(section, orientation, role);
        return QString::fromLatin1(names[section]);
    }

private:
    // A value that was not recorded shows as a dash instead of an empty cell.
    static QString Value(const std::optional<std::string>& value)
    {
        return value ? Printable(*value) : QStringLiteral("-");
    }

    static QString Cell(const Row& row, int column)
    {
        const varno::AuditRecord& r = row.entry.record;
        switch (column) {
        case ColumnLine:
            return QString::number(row.line);
        case ColumnTime:
            return Printable(row.entry.time);
        case ColumnSource:
            return Printable(r.source);
        case ColumnWho:
            return Printable(r.who);
        case ColumnAction:
            return Printable(r.action);
        case ColumnBefore:
            return Value(r.before);
        case ColumnAfter:
            return Value(r.after);
        case ColumnResult:
            return Printable(r.result);
        default:
            return {};
        }
    }

    // What the columns leave out: the line sent, the laser's answer, the laser and the reason.
    static QString Details(const Row& row)
    {
        const varno::AuditRecord& r = row.entry.record;
        // The recorded line is put in last, so a "%1" inside it is not taken for a placeholder.
        QString text = QStringLiteral("seq %1, line sent: %2").arg(row.entry.seq).arg(Printable(r.line));
        // Answer, version and reason are optional in a record; each adds its text only when it is
        // there.
        if (r.answer)
            text += QStringLiteral("\nanswer: ") + Printable(*r.answer);
        text += QStringLiteral("\nlaser: ") + Printable(r.port);
        if (r.version)
            text += QLatin1Char(' ') + Printable(*r.version);
        if (r.reason)
            text += QStringLiteral("\nreason: ") + Printable(*r.reason);
        return text;
    }

    // The dialog's own vector, not a copy.
    const std::vector<Row>& rows;
};

// rows is declared before model, so it already exists when the model takes its reference to it.
CAuditDlg::CAuditDlg(QWidget* parent)
    : QDialog(parent), fileLabel(new QLabel(this)), table(new QTableView(this)), readState(new QLabel(this)),
      verdictLabel(new QLabel(this)), verifyButton(new QPushButton(QStringLiteral("&Verify"), this)),
      refreshButton(new QPushButton(QStringLiteral("&Refresh"), this)),
      closeButton(new QPushButton(QStringLiteral("&Close"), this)), model(new CEntryModel(this, rows))
{
    setWindowTitle(QStringLiteral("Audit trail"));
    setAccessibleName(windowTitle());
    setSizeGripEnabled(true);
    const CDialogUnits du(font());
    resize(du.Size(420, 220));

    // A recorded text is whatever a front end sent: always shown as plain text.
    for (QLabel* label : {fileLabel, readState, verdictLabel})
        label->setTextFormat(Qt::PlainText);
    fileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    verdictLabel->setWordWrap(true);
    verdictLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    verdictLabel->setAccessibleName(QStringLiteral("Verdict"));
    readState->setAccessibleName(QStringLiteral("Entries read"));

    table->setModel(model);
    table->setAccessibleName(QStringLiteral("Audit trail entries, newest first"));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table instead of walking its cells, so the tab order set below reaches the
    // buttons.
    table->setTabKeyNavigation(false);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    verifyButton->setAccessibleName(QStringLiteral("Verify"));
    verifyButton->setAccessibleDescription(
        QStringLiteral("Checks that no entry was changed, removed, inserted or reordered"));
    refreshButton->setAccessibleName(QStringLiteral("Refresh"));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    // Without this, Enter pressed in the table could push one of the buttons, as a dialog's push
    // buttons are auto-default.
    for (QPushButton* button : {verifyButton, refreshButton, closeButton})
        button->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(verifyButton);
    buttons->addWidget(refreshButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileLabel);
    layout->addWidget(table, 1);
    layout->addWidget(readState);
    layout->addWidget(verdictLabel);
    layout->addLayout(buttons);

    setTabOrder(table, verifyButton);
    setTabOrder(verifyButton, refreshButton);
    setTabOrder(refreshButton, closeButton);

    connect(verifyButton, &QPushButton::clicked, this, &CAuditDlg::Verify);
    connect(refreshButton, &QPushButton::clicked, this, &CAuditDlg::Refresh);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::hide);
    // No path is set yet, so the dialog starts with Verify and Refresh disabled until SetPath
    // names a file.
    ShowNoTrail();
}

CAuditDlg::~CAuditDlg() = default;

// Drops the entries and verdict of the former file at once, so they never stand under the new
// name. The new file is not read here: the table stays empty until the next show, Refresh or
// Verify.
void CAuditDlg::SetPath(const std::string& trailPath)
{
    path = trailPath;
    rows.clear();
    model->Reset();
    verdictLabel->clear();
    if (path.empty()) {
        ShowNoTrail();
        return;
    }
    fileLabel->setText(QStringLiteral("File: ") + QString::fromStdString(path));
    readState->clear();
    verifyButton->setEnabled(true);
    refreshButton->setEnabled(true);
}

void CAuditDlg::ShowNoTrail()
{
    fileLabel->setText(QStringLiteral("There is no audit trail."));
    readState->setText(
        QStringLiteral("This window was given no audit file: nothing can be shown or verified."));
    verifyButton->setEnabled(false);
    refreshButton->setEnabled(false);
}

QString CAuditDlg::Printable(const std::string& text)
{
    // The texts are UTF-8 as the trail keeps them; control bytes show as \xNN.
    return QString::fromStdString(varno::VisibleText(text, false));
}

QString CAuditDlg::VerdictText(const std::string& trailPath, const varno::AuditVerdict& verdict)
{
    return QString::fromStdString(varno::AuditVerdictText(trailPath, verdict));
}

// On success text holds the file's bytes for the caller, and rows holds the lines that could be
// read as records. On failure the reason is shown in readState and also left in why.
bool CAuditDlg::ReadFile(std::string& text, std::string& why)
{
    // Emptied before the read, so a file that cannot be read leaves an empty table and not the old
    // entries.
    rows.clear();
    const bool read = varno::ReadWholeFile(path, text, why);
    long long skipped = 0;
    if (read) {
        // Split as the trail's reader does: a last line without its line feed is still shown.
        long long number = 0;
        // For "a\nb" the first pass takes "a", the second finds no line feed and takes "b" up to
        // the end, and start 4 ends the loop. A text ending in a line feed gives no extra empty
        // line.
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            // Counts the skipped lines too, so row.line stays the line's true position in the
            // file, which Verify compares with brokenLine.
            ++number;
            Row row;
            row.line = number;
            if (varno::ReadAuditLine(std::string_view(text).substr(start, end - start), row.entry))
                rows.push_back(std::move(row));
            else
                ++skipped;
            start = end + 1;
        }
        // Newest first.
        std::reverse(rows.begin(), rows.end());
    }
    model->Reset();
    table->resizeColumnsToContents();
    if (!read) {
        readState->setText(QString::fromStdString(why));
        return false;
    }
    QString state =
        rows.size() == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(rows.size());
    // One skipped line reads "; 1 line is no record", three read "; 3 lines are no record", each
    // pointing to Verify.
    if (skipped > 0)
        state += QStringLiteral("; %1 %2 no record (Verify tells more)")
                     .arg(skipped)
                     .arg(skipped == 1 ? QStringLiteral("line is") : QStringLiteral("lines are"));
    readState->setText(state);
    // After the reversal row 0 is the last record in the file.
    if (!rows.empty())
        table->selectRow(0);
    return true;
}

// The text is dropped after the table is filled, and a failed read needs no handling here because
// ReadFile has already shown the reason.
void CAuditDlg::Refresh()
{
    if (path.empty())
        return;
    verdictLabel->clear();
    std::string text;
    std::string why;
    ReadFile(text, why);
}

void CAuditDlg::Verify()
{
    if (path.empty())
        return;
    std::string text;
    std::string why;
    // The table and the verdict come from the same bytes: an entry appended meanwhile is in neither.
    if (!ReadFile(text, why)) {
        // A verdict holding nothing but the reason lets a failed read be worded by the same
        // function as a real check.
        varno::AuditVerdict unreadable;
        unreadable.why = why;
        verdictLabel->setText(VerdictText(path, unreadable));
        return;
    }
    const varno::AuditVerdict verdict = varno::VerifyAuditText(text);
    verdictLabel->setText(VerdictText(path, verdict));
    // There is no row to look for when the chain is whole or the verdict names no line.
    if (verdict.whole || verdict.brokenLine <= 0)
        return;
    // The broken line's row, when it is a record, is the one to look at.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].line == verdict.brokenLine) {
            table->selectRow(static_cast<int>(i));
            table->scrollTo(model->index(static_cast<int>(i), 0));
            break;
        }
    }
}

// Reads the file again on each show, so entries added while the dialog was hidden appear; an
// earlier verdict is cleared along the way.
void CAuditDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Refresh();
}
