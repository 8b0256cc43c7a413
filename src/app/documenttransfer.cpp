#include "documenttransfer.h"

#include "alerts.h"
#include "cardstableview.h"
#include "csvimportdialog.h"
#include "documentwindow.h"
#include "exportdialog.h"
#include "longoperation.h"
#include "pasteboardmime.h"

#include "document/registerdocument.h"
#include "exchange/documentexchange.h"
#include "exchange/importfile.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QPointer>

#include <memory>

namespace registers::DocumentTransfer {

void runImportPanel(DocumentWindow &window)
{
    auto *dialog = new QFileDialog(&window, DocumentWindow::tr("Import"));
    dialog->setObjectName(QStringLiteral("importDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Several files at once, of any type: each brings its own header line.
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // A cancelled panel calls importFiles too, without paths, because the step there that gives a
    // register its columns runs in either case.
    window.showSheet(dialog, [&window, dialog](int result) {
        importFiles(window, result == QDialog::Accepted ? dialog->selectedFiles() : QStringList(),
                    result == QDialog::Accepted);
    });
}

void importFiles(DocumentWindow &window, const QStringList &paths, bool accepted)
{
    // Reading and cutting the files may take long; the worker makes the cards without the
    // document, and only when it was not cancelled do they go into it, here, as one undo step.
    struct Read
    {
        QList<CardPtr> cards;
        QStringList failures;
    };
    // The worker's lambda holds its own reference, so the lists live until both sides are done
    // with them, whichever ends first.
    auto read = std::make_shared<Read>();
    bool cancelled = false;
    // CSV files are previewed first; one whose preview is cancelled is left out.
    QHash<QString, CsvReader::Options> csv;
    QStringList chosen;
    for (const QString &path : accepted ? paths : QStringList()) {
        if (CsvImportDialog::isCsvPath(path)) {
            const auto options = CsvImportDialog::ask(path, DocumentExchange::columnKeys(window.document()), &window);
            if (!options)
                continue;
            csv.insert(path, *options);
        }
        chosen.append(path);
    }
    if (accepted && !chosen.isEmpty()) {
        // Hides the parameter of the same name, so the label and the worker see only the files
        // that are left after the previews.
        const QStringList &paths = chosen;
        const QString label = paths.size() == 1
            ? DocumentWindow::tr("Importing “%1”…").arg(QFileInfo(paths.first()).fileName())
            : DocumentWindow::tr("Importing %n files…", nullptr, int(paths.size()));
        // Paths and options are captured by value; the worker has its own copies and reaches
        // neither the window nor the document.
        const auto work = [read, paths, csv] {
            for (const QString &path : paths) {
                QString error;
                // Files with options from a preview are read as CSV, the others as tab-separated
                // text. A failure is noted and the loop goes on: when the second of three files
                // fails, the third is still read.
                const bool ok = csv.contains(path)
                    ? ImportFile::readCsvCards(path, csv.value(path), &read->cards, &error)
                    : ImportFile::readCards(path, ImportFile::Format::TabSeparated, &read->cards, &error);
                if (!ok)
                    read->failures.append(error);
            }
        };
        cancelled = LongOperation::run(&window, label, work, LongOperation::Waiting::UntilCancelled)
            == LongOperation::Outcome::Cancelled;
    }
    // cancelled speaks only of the reading. After a rejected panel, or when each preview was
    // cancelled, it is still false and addCards gets an empty list.
    if (!cancelled)
        window.document().addCards(read->cards);
    // Whatever the end of the dialog, a register without columns gets its columns.
    if (window.document().columns().isEmpty())
        window.document().addColumnsForUsedKeys();
    if (!cancelled && !read->failures.isEmpty()) {
        QMessageBox *alert = Alerts::make(QMessageBox::Warning, DocumentWindow::tr("Some files could not be read."),
                                          read->failures.join(QLatin1Char('\n')), &window, QMessageBox::Ok);
        alert->setObjectName(QStringLiteral("importFailedAlert"));
        window.showSheet(alert, {});
    }
}

void runExportPanel(DocumentWindow &window)
{
    auto *dialog = new ExportDialog(&window);
    // The path and format are asked of the dialog in here, while it still exists; it is deleted
    // after it has closed. Without a format nothing is exported.
    window.showSheet(dialog, [&window, dialog](int result) {
        if (result != QDialog::Accepted || dialog->chosenPath().isEmpty())
            return;
        if (const std::optional<TableExport::Format> format = dialog->format())
            exportVisibleCards(window, dialog->chosenPath(), *format);
    });
}

// Writes the file before it returns. The alert is only opened as a sheet, so false comes back
// while it is still on the screen.
bool exportVisibleCards(DocumentWindow &window, const QString &path, TableExport::Format format)
{
    QString error;
    if (!DocumentExchange::exportToFile(window.document(), format, path, &error)) {
        QMessageBox *alert =
            Alerts::make(QMessageBox::Critical,
                         DocumentWindow::tr("The cards could not be exported to “%1”.").arg(QFileInfo(path).fileName()),
                         error, &window, QMessageBox::Ok);
        alert->setObjectName(QStringLiteral("exportFailedAlert"));
        window.showSheet(alert, {});
        return false;
    }
    return true;
}

namespace {

// This process's last copy while the clipboard holds it: the array of property lists that its
// "RegisterCards" bytes hold. A paste takes the cards from it instead of reading the bytes
// again, which at a million cards takes longer than the copy did.
struct LastCopy
{
    QPointer<QMimeData> mime;
    QByteArray cards; // the bytes the clipboard was given, to tell that it still has them
    PlistValue written;
};

LastCopy &lastCopy()
{
    static LastCopy copy;
    return copy;
}

// What the clipboard holds is no longer the last copy: its values are let go.
void forgetLastCopyUnlessOnClipboard()
{
    LastCopy &copy = lastCopy();
    if (copy.mime && QApplication::clipboard()->mimeData() == copy.mime)
        return;
    copy = LastCopy();
}

} // namespace

void copy(DocumentWindow &window)
{
    const QList<int> rows = window.cardsTable()->selectedRowList();
    PlistValue written;
    const PasteboardContents contents = DocumentExchange::copyRows(window.document(), rows, &written);
    // An empty selection leaves the clipboard as it was.
    QMimeData *mime = PasteboardMime::toMimeData(contents);
    if (!mime)
        return;
    QClipboard *clipboard = QApplication::clipboard();
    static const QMetaObject::Connection watching =
        QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, &forgetLastCopyUnlessOnClipboard);
    Q_UNUSED(watching);
    lastCopy() = LastCopy();
    clipboard->setMimeData(mime);
    if (!written.isNone() && clipboard->mimeData() == mime) {
        const QString type = PasteboardContents::mimeType(PasteboardContents::Type::RegisterCards);
        lastCopy() = LastCopy{mime, mime->data(type), std::move(written)};
    }
}

void paste(DocumentWindow &window)
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    const LastCopy &copy = lastCopy();
    const QString type = PasteboardContents::mimeType(PasteboardContents::Type::RegisterCards);
    if (data && copy.mime == data && data->data(type).constData() == copy.cards.constData()) {
        DocumentExchange::addCopiedCards(window.document(), PasteboardMime::fromMimeData(data), copy.written);
        return;
    }
    addCardsFromMimeData(window, data);
}

// Pasted and dropped data share this way into the document, so both are treated alike.
void addCardsFromMimeData(DocumentWindow &window, const QMimeData *data)
{
    DocumentExchange::addCardsFromPasteboard(window.document(), PasteboardMime::fromMimeData(data));
}

} // namespace registers::DocumentTransfer
