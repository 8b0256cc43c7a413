// CSV in the window: the import preview driven through its controls, the import and export
// commands, and the CSV that copying puts beside the tab-separated text.

#include "windowfixture.h"

#include "cardstableview.h"
#include "csvimportdialog.h"
#include "exportdialog.h"

#include "exchange/documentexchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace registers;
using namespace registers::test;

namespace {

// A column without a header item yields an empty string, so the list has columnCount() entries and
// comparing it also checks the number of columns.
QStringList headerLabels(const QTableWidget *table)
{
    QStringList labels;
    for (int i = 0; i < table->columnCount(); ++i)
        labels.append(table->horizontalHeaderItem(i) ? table->horizontalHeaderItem(i)->text() : QString());
    return labels;
}

// A position without an item reads as empty text, so a comparison against expected text fails
// instead of dereferencing null.
QString cell(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

void choose(QComboBox *popup, const QString &text)
{
    // By the keyboard, as a user steps through the popup.
    popup->setFocus();
    // findText() gives -1 for a text the popup lacks. The check must come before the loop, which
    // ends only when the current index reaches the target. A failed QVERIFY returns from this
    // helper alone; the calling test goes on.
    const int target = popup->findText(text);
    QVERIFY(target >= 0);
    // Each key press moves the current index, so the condition and the direction are read anew on
    // each pass: from entry 0 to entry 2 it sends Down twice.
    while (popup->currentIndex() != target)
        QTest::keyClick(popup, popup->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
}

// For plain widgets, where the centre takes the click. A pointer of static type QCheckBox picks
// the overload below instead.
void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

void click(QCheckBox *box)
{
    // On the box itself: the widget may be wider than its box and label.
    QStyleOptionButton option;
    // The style computes the indicator's rectangle from this option, so it must first carry the
    // box's own size and state.
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// Found by object name, and null if no child bears it; the callers use the result at once.
QPushButton *importButton(QDialog *dialog)
{
    return dialog->findChild<QPushButton *>(QStringLiteral("csvImportButton"));
}

} // namespace

// init() gives each test function a new controller and cleanup() hands it to closeTestWindows(),
// while the temporary directory is shared by all of them.
class CsvTest : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this on the class before it creates the application object, hence static
    // and public; the settings are isolated before a controller exists.
    static void initMain() { isolateSettings(); }

private:
    std::unique_ptr<ApplicationController> m_controller;
    // Lives as long as the test object, so files of different tests lie side by side and need
    // different names.
    QTemporaryDir m_dir;

    // Returns an empty path if the file cannot be opened or takes fewer bytes than given; callers
    // check for that. The file is closed when the function returns, before the import reads it.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    // Runs what the dialog's user does once the window's import shows it.
    void whenPreviewShown(const std::function<void(CsvImportDialog *)> &act, bool *seen)
    {
        // Must be set up before importFiles() is called: the timer fires in the event loop that
        // runs while the import waits for its dialog. `seen` is written from there, so the
        // caller's variable has to live until the import returns.
        QTimer::singleShot(0, this, [act, seen] {
            // The cast gives null both when no modal widget is up and when it is of another type;
            // *seen then stays false and the test fails on it.
            auto *dialog = qobject_cast<CsvImportDialog *>(QApplication::activeModalWidget());
            *seen = dialog != nullptr;
            if (!dialog)
                return;
            // act() may close the dialog and have it deleted; the guarded pointer turns null then,
            // where the raw one would dangle.
            QPointer<CsvImportDialog> alive(dialog);
            act(dialog);
            // A failed check inside must not leave the import waiting for the dialog.
            if (alive && alive->isVisible())
                alive->reject();
        });
    }

private slots:
    void init() { m_controller = freshController(); }
    void cleanup() { closeTestWindows(m_controller); }

    void previewFollowsSeparatorHeaderAndEncoding()
    {
        // The bytes C3 BC are one ü in UTF-8. The semicolon inside "Oslo; Norway" is quoted and so
        // does not separate, which leaves three fields in each line.
        const QByteArray bytes = "Name;Code;Count\r\nZ\xC3\xBCrich;\"007\";7\r\n\"Oslo; Norway\";\"x\";-2.5\r\n";
        CsvImportDialog dialog(QStringLiteral("cities.csv"), bytes, false, {});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.separatorPopup()->currentText(), QStringLiteral("Semicolon"));
        QCOMPARE(dialog.encodingPopup()->currentText(), QStringLiteral("UTF-8"));
        QVERIFY(dialog.headerCheckBox()->isChecked());
        QTableWidget *table = dialog.previewTable();
        QCOMPARE(headerLabels(table), (QStringList{u"Name"_qs, u"Code"_qs, u"Count"_qs}));
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(cell(table, 0, 0), u"Z\u00fcrich"_qs);
        QCOMPARE(cell(table, 1, 0), u"Oslo; Norway"_qs);
        // The quoted "007" stays a text (left), the unquoted 7 becomes a number (right).
        QCOMPARE(cell(table, 0, 1), u"007"_qs);
        QVERIFY(!(table->item(0, 1)->textAlignment() & Qt::AlignRight));
        QVERIFY(table->item(0, 2)->textAlignment() & Qt::AlignRight);

        // The header line has no comma, so under this separator it becomes a single label. The
        // switch back to Semicolon restores the three columns the later checks count on.
        choose(dialog.separatorPopup(), QStringLiteral("Comma"));
        QCOMPARE(headerLabels(table), (QStringList{u"Name;Code;Count"_qs}));
        choose(dialog.separatorPopup(), QStringLiteral("Semicolon"));

        // Without a header line, its text becomes row 0: two rows grow to three and the columns
        // take numbered keys.
        click(dialog.headerCheckBox());
        QVERIFY(!dialog.headerCheckBox()->isChecked());
        QCOMPARE(headerLabels(table), CsvReader::numberedKeys(3));
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(cell(table, 0, 0), u"Name"_qs);
        QVERIFY(!dialog.options().headerLine);

        // Latin-1 reads each byte as one character, so C3 BC shows as two. The city is in row 1
        // because the header is still unticked.
        choose(dialog.encodingPopup(), QStringLiteral("ISO-8859-1"));
        QCOMPARE(cell(table, 1, 0), u"Z\u00c3\u00bcrich"_qs);
        QCOMPARE(dialog.options().encoding, CsvReader::Encoding::Latin1);

        // Twenty rows at most.
        QByteArray many = "n\n";
        for (int i = 0; i < 50; ++i)
            many += QByteArray::number(i) + '\n';
        // Never shown, so the rows counted here were filled in by the constructor. Of the 50
        // records after the header, the preview keeps kPreviewRows.
        CsvImportDialog longer(QStringLiteral("many.csv"), many, false, {});
        QCOMPARE(longer.previewTable()->rowCount(), CsvImportDialog::kPreviewRows);
    }

    void damagedFileCannotBeImportedFromThePreview()
    {
        CsvImportDialog dialog(QStringLiteral("bad.csv"), "a,b\n1,\"open\n2,3\n", false, {});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.problemLabel()->isVisible());
        QVERIFY(dialog.problemLabel()->text().contains(QStringLiteral("line 2")));
        QVERIFY(!importButton(&dialog)->isEnabled());
        // The start of a longer file may cut a record: that is no problem.
        CsvImportDialog head(QStringLiteral("long.csv"), "a,b\n1,\"open", true, {});
        // isHidden() rather than isVisible(), since this dialog is never shown and isVisible()
        // would be false whatever the label's state.
        QVERIFY(head.problemLabel()->isHidden());
        QVERIFY(importButton(&head)->isEnabled());
    }

    void windowImportTakesThePreviewChoices()
    {
        // The line break inside "x\ny" is quoted, so three lines of text make two records.
        const QString path =
            writeFile(QStringLiteral("people.csv"), "Anna,\"007\",7\r\n\"Bob, Jr.\",\"x\ny\",-1.5\r\n");
        QVERIFY(!path.isEmpty());
        DocumentWindow *window = openTestWindow(*m_controller, std::make_unique<RegisterDocument>());
        RegisterDocument &doc = window->document();

        // Cancelled, the file adds nothing.
        bool seen = false;
        whenPreviewShown([](CsvImportDialog *dialog) { dialog->reject(); }, &seen);
        window->importFiles({path});
        QVERIFY(seen);
        window->finishEvent();
        QCOMPARE(doc.cardsRegister()->count(), 0);

        // This file has no header line: the user unticks the box and imports.
        whenPreviewShown(
            [](CsvImportDialog *dialog) {
                // A failed check here leaves only the lambda, before Import is clicked;
                // whenPreviewShown() then rejects the dialog.
                click(dialog->headerCheckBox());
                QCOMPARE(dialog->previewTable()->rowCount(), 2);
                click(importButton(dialog));
            },
            &seen);
        window->importFiles({path});
        QVERIFY(seen);
        window->finishEvent();
        const QList<CardPtr> cards = doc.cardsRegister()->cards();
        QCOMPARE(cards.size(), 2);
        const QStringList keys = CsvReader::numberedKeys(3);
        QCOMPARE(cards[0]->value(keys[0]).toText(), u"Anna"_qs);
        // Compared as a whole value, so the type counts as well as the characters: the quoted
        // "007" must be a text and keep its zeros, while the unquoted 7 becomes a number.
        QCOMPARE(cards[0]->value(keys[1]), PlistValue::text(u"007"_qs));
        QVERIFY(cards[0]->value(keys[2]).isNumber());
        QCOMPARE(cards[1]->value(keys[0]).toText(), u"Bob, Jr."_qs);
        QCOMPARE(cards[1]->value(keys[1]).toText(), u"x\ny"_qs);
        // The register without columns got one per used key.
        QVERIFY(DocumentExchange::columnKeys(doc).contains(keys[2]));
    }

    void exportDialogWritesCsvAndCopyOffersIt()
    {
        auto doc = std::make_unique<RegisterDocument>();
        fillDocument(*doc,
                     {{QStringLiteral("Smith, J."), QStringLiteral("Say \"Berlin\""), 10},
                      {QStringLiteral("Jones"), QString(), 20}});
        DocumentWindow *window = openTestWindow(*m_controller, std::move(doc));

        window->runExportPanel();
        auto *dialog = qobject_cast<ExportDialog *>(window->currentSheet());
        QVERIFY(dialog);
        choose(dialog->exportTypePopup(), QStringLiteral("CSV"));
        QCOMPARE(dialog->format(), TableExport::Format::Csv);
        const QString path = m_dir.filePath(QStringLiteral("out.csv"));
        dialog->selectFile(path);
        // The call goes through QDialog, where accept() is public; being virtual, it still runs
        // the dialog's own version.
        static_cast<QDialog *>(dialog)->accept(); // as the Save button does
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A field with a comma or a quote is quoted and its inner quotes are doubled; the empty
        // city leaves nothing between two commas.
        QCOMPARE(file.readAll(),
                 QByteArray("Name,City,Amount\r\n\"Smith, J.\",\"Say \"\"Berlin\"\"\",10\r\nJones,,20\r\n"));

        // The copied CSV holds the selected row alone, without the header line an export begins
        // with.
        window->cardsTable()->selectRow(0);
        window->copy();
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime);
        QCOMPARE(mime->data(QStringLiteral("text/csv")), QByteArray("\"Smith, J.\",\"Say \"\"Berlin\"\"\",10\r\n"));
        QVERIFY(mime->hasFormat(QStringLiteral("text/tab-separated-values")));
    }
};

QTEST_MAIN(CsvTest)
#include "csv_test.moc"
