/*
 * Checks the window that shows the audit trail: it lists the entries newest first, reads the file
 * when shown or refreshed, and verifies the chain of hashes on request. The fixture writes a small
 * file with the real CAuditTrail, so the dialog is tested on genuine lines, and the verdicts are
 * compared with those of the command-line tool run on the same file. SetPath comes before show,
 * because the path alone loads nothing. The last test reaches the dialog through the main window's
 * menu.
 */
#include "app/AuditDlg.h"
#include "app/ControlApp.h"
#include "app/ControlDlg.h"
#include "audit/AuditTrail.h"

#include "support/ClickReach.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;

// Three changes written by the trail itself, a minute apart.
class AuditWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(QStringLiteral("audit.jsonl")).toStdString();
        varno::CAuditTrail trail;
        std::string why;
        ASSERT_TRUE(trail.Open(path, why)) << why;
        auto time =
            std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2027) / 1 / 4)) +
            21h + 56min;
        // The clock captures time by reference, so adding a minute after each Append moves the
        // stamp of the next record: 21:56, 21:57 and 21:58.
        trail.SetWallClock([&time] { return time; });
        // The records differ on purpose: one is acknowledged, one refused with a reason, and one
        // not sent and without values before or after. The empty optionals are the ones the table
        // shows as "-".
        const varno::AuditRecord records[] = {
            {"window", "anna", "Simulator", "1.20", "set mode", "!MODE 1", "0", "1", "acknowledged",
             "!MODE 1 ACK", std::nullopt},
            {"cli", "bert", "/dev/ttyS0", std::nullopt, "set level", "!LEVEL 80", "50", "80", "refused",
             std::nullopt, "calibration"},
            {"mqtt", "carl (lab-3)", "/dev/ttyS0", "1.20", "raw", "/RESET", std::nullopt, std::nullopt,
             "not sent", std::nullopt, std::nullopt},
        };
        for (const varno::AuditRecord& record : records) {
            ASSERT_TRUE(trail.Append(record, why)) << why;
            time += 1min;
        }
        // Kept because the hash depends on the lines just written, and the verdict on a whole
        // chain has to quote it.
        lastHash = trail.LastHash();
    }

    // Goes through the model and not the screen, so a cell scrolled out of view is read as well.
    QString Cell(int row, int column) const
    {
        return dialog.table->model()->index(row, column).data().toString();
    }

    // The shell tool's own words for the same file (stdout, or stderr without its program prefix).
    QString ShellVerdict() const
    {
        QProcess cli;
        // VARNO_CLI_PATH comes from the build, so the tool has to be built before this test can
        // run.
        cli.start(QStringLiteral(VARNO_CLI_PATH),
                  {QStringLiteral("audit"), QStringLiteral("verify"), QString::fromStdString(path)});
        EXPECT_TRUE(cli.waitForFinished(20000));
        QString said = QString::fromLocal8Bit(cli.readAllStandardOutput()).trimmed();
        // A verdict on stdout is taken as it stands; only when stdout is empty is stderr read,
        // without the prefix that the dialog does not show.
        if (said.isEmpty())
            said = QString::fromLocal8Bit(cli.readAllStandardError())
                       .trimmed()
                       .remove(QStringLiteral("varno-cli: "));
        return said;
    }

    // The folder is declared first and so destroyed last, after the dialog that reads from it.
    QTemporaryDir folder;
    std::string path;
    std::string lastHash;
    CAuditDlg dialog;
};

TEST_F(AuditWindow, ShowsTheEntriesNewestFirstWhenShown)
{
    dialog.SetPath(path);
    // SetPath only remembers the file; the rows arrive with show.
    EXPECT_EQ(dialog.table->model()->rowCount(), 0);
    dialog.show();
    ASSERT_EQ(dialog.table->model()->rowCount(), 3);
    const struct
    {
        const char* line;
        const char* time;
        const char* source;
        const char* who;
        const char* action;
        const char* before;
        const char* after;
        const char* result;
    } expected[] = {
        {"3", "2027-01-04T21:58:00.000Z", "mqtt", "carl (lab-3)", "raw", "-", "-", "not sent"},
        {"2", "2027-01-04T21:57:00.000Z", "cli", "bert", "set level", "50", "80", "refused"},
        {"1", "2027-01-04T21:56:00.000Z", "window", "anna", "set mode", "0", "1", "acknowledged"},
    };
    for (int row = 0; row < 3; ++row) {
        const auto& e = expected[row];
        // The cells are compared by position, so this order has to be the order of the dialog's
        // columns. A column added there needs one here too, or the loop would run past the end of
        // the array.
        const char* const cells[] = {e.line, e.time, e.source, e.who, e.action, e.before, e.after, e.result};
        for (int column = 0; column < CAuditDlg::ColumnCount; ++column)
            EXPECT_EQ(Cell(row, column), QString::fromUtf8(cells[column]))
                << "row " << row << " column " << column;
    }
    EXPECT_EQ(dialog.table->model()->headerData(CAuditDlg::ColumnResult, Qt::Horizontal).toString(),
              QStringLiteral("Result"));
    // Row 1 is the refused entry in the middle. Its reason has no column of its own and is found
    // in the tooltip.
    EXPECT_THAT(dialog.table->model()->index(1, 0).data(Qt::ToolTipRole).toString().toStdString(),
                testing::HasSubstr("reason: calibration"));
    EXPECT_EQ(dialog.readState->text(), QStringLiteral("3 entries"));
    EXPECT_TRUE(dialog.verdictLabel->text().isEmpty());
    EXPECT_THAT(ControlsCoveredAtCentre(&dialog), testing::IsEmpty());

    // Entries written while it is up appear on Refresh.
    varno::CAuditTrail trail;
    std::string why;
    ASSERT_TRUE(trail.Open(path, why)) << why;
    ASSERT_TRUE(trail.Append({"terminal", "dora", "Simulator", std::nullopt, "raw", "!BEAM 0", std::nullopt,
                              std::nullopt, "acknowledged", std::nullopt, std::nullopt},
                             why))
        << why;
    dialog.refreshButton->click();
    ASSERT_EQ(dialog.table->model()->rowCount(), 4);
    // The new entry is the newest, so it takes row 0 and pushes the others down.
    EXPECT_EQ(Cell(0, CAuditDlg::ColumnWho), QStringLiteral("dora"));
}

TEST_F(AuditWindow, IsNamedForAScreenReaderAndHoldsARealTable)
{
    dialog.SetPath(path);
    dialog.show();
    EXPECT_FALSE(dialog.accessibleName().isEmpty());
    EXPECT_FALSE(dialog.table->accessibleName().isEmpty());
    for (QPushButton* button : {dialog.verifyButton, dialog.refreshButton, dialog.closeButton}) {
        EXPECT_FALSE(button->accessibleName().isEmpty());
        // The policy is a set of flags, so it is masked: a button that also takes focus by a click
        // still passes.
        EXPECT_EQ(button->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << button->text().toStdString();
        // A key of its own: Alt and the underlined letter.
        EXPECT_TRUE(button->text().contains(QLatin1Char('&'))) << button->text().toStdString();
    }
    EXPECT_EQ(dialog.table->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    EXPECT_EQ(
        dialog.table->model()->index(0, CAuditDlg::ColumnSource).data(Qt::AccessibleTextRole).toString(),
        QStringLiteral("mqtt"));
}

// What Verify says must be what the shell tool says, word for word, for a whole and a broken chain.
TEST_F(AuditWindow, VerifyGivesTheShellToolsVerdict)
{
    const struct
    {
        const char* name;
        std::function<void(QByteArray&)> tamper;
        QString verdict; // after the path and ": "
        // 0 stands for a whole chain, where no row has to be selected.
        long long brokenLine;
    } cases[] = {
        {"whole", [](QByteArray&) {},
         QStringLiteral("the chain is whole: 3 lines, last seq 3\nlast hash ") +
             QString::fromStdString(lastHash),
         0},
        {"one byte of the first line changed",
         [](QByteArray& bytes) { bytes.replace(bytes.indexOf("anna"), 4, "anne"); },
         QStringLiteral(
             "the chain is broken at line 1: line 1 was changed: line 2's prev does not match its hash"),
         1},
        {"the second line removed",
         [](QByteArray& bytes) {
             // The second line starts just after the first line break. The count removed runs up
             // to and including its own line break, so no blank line is left behind.
             const qsizetype second = bytes.indexOf('\n') + 1;
             bytes.remove(second, bytes.indexOf('\n', second) + 1 - second);
         },
         QStringLiteral(
             "the chain is broken at line 2: 1 line was removed before line 2 (seq 3 where 2 was due)"),
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Kept so that the end of the loop can put the file back and every case starts from the
        // same whole chain.
        const QByteArray original = file.readAll();
        file.close();
        QByteArray bytes = original;
        c.tamper(bytes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();

        dialog.SetPath(path);
        dialog.show();
        dialog.verifyButton->click();
        const QString said = dialog.verdictLabel->text();
        EXPECT_EQ(said, QString::fromStdString(path) + QStringLiteral(": ") + c.verdict);
        EXPECT_EQ(said, ShellVerdict());
        if (c.brokenLine > 0) {
            // The broken line's row is the one selected.
            const QModelIndexList selected = dialog.table->selectionModel()->selectedRows();
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(selected.front().data().toString(), QString::number(c.brokenLine));
        }
        // Verify only reads.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
        file.close();
        // Hidden so that the next show is a real one and reads the file again.
        dialog.hide();

        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(original);
        file.close();
    }
}

TEST_F(AuditWindow, AMissingFileSaysSo)
{
    const std::string missing = folder.filePath(QStringLiteral("gone.jsonl")).toStdString();
    // The dialog passes on the system's own words for a missing file, and the tool is expected to
    // use the same ones.
    const QString expected =
        QStringLiteral("cannot open %1: No such file or directory").arg(QString::fromStdString(missing));
    dialog.SetPath(missing);
    dialog.show();
    EXPECT_EQ(dialog.table->model()->rowCount(), 0);
    EXPECT_EQ(dialog.readState->text(), expected);
    dialog.verifyButton->click();
    EXPECT_EQ(dialog.verdictLabel->text(), expected);
    // ShellVerdict works on path, so it has to name the missing file before the two are compared.
    path = missing;
    EXPECT_EQ(dialog.verdictLabel->text(), ShellVerdict());
    // Looking never makes the file.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(missing)));
}

TEST_F(AuditWindow, ProgramMenuOpensItWithTheWindowsTrailOrSaysThereIsNone)
{
    // No port that opens: the window stays off the simulated laser.
    CControlDlg window;
    window.settings.port = QStringLiteral("varno-test-no-such-port");
    window.settings.portForThisRun = true;
    window.Initialise();
    // The entry is looked up by its menu and its text, ampersands included, so renaming either one
    // makes the ASSERT below fail.
    QAction* item = nullptr;
    for (QAction* menu : window.menuBar->actions()) {
        if (menu->text() == QStringLiteral("&Program") && menu->menu() != nullptr) {
            for (QAction* action : menu->menu()->actions()) {
                if (action->text() == QStringLiteral("&Audit trail..."))
                    item = action;
            }
        }
    }
    ASSERT_NE(item, nullptr);

    item->trigger();
    ASSERT_NE(window.auditDlg, nullptr);
    EXPECT_TRUE(window.auditDlg->isVisible());
    EXPECT_EQ(window.auditDlg->fileLabel->text(), QStringLiteral("There is no audit trail."));
    EXPECT_FALSE(window.auditDlg->verifyButton->isEnabled());

    // The dialog exists by now, so this shows that each use of the menu entry hands it the
    // window's current path, not just the first.
    window.auditPath = path;
    item->trigger();
    EXPECT_TRUE(window.auditDlg->verifyButton->isEnabled());
    EXPECT_EQ(window.auditDlg->table->model()->rowCount(), 3);
    EXPECT_THAT(ControlsCoveredAtCentre(window.auditDlg.get()), testing::IsEmpty());
}

} // namespace
