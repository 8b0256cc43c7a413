/*
 * Each function builds a fresh CardsPrinter from the window's card model, its table header and the
 * fit-to-width choice, and lets it draw on some printer. print and printPreview put a printer on
 * the heap behind a dialog shown with the window's showSheet, so they return before the user has
 * answered. printToPdf draws at once on a printer of its own and tells how it went. The
 * fit-to-width choice lives in the window: the dialogs store it there, and paint reads it anew for
 * each drawing.
 */
#include "documentprinting.h"

#include "cardsprinter.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documentwindow.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace registers::DocumentPrinting {

void paint(DocumentWindow &window, QPrinter *printer)
{
    CardsPrinter(*window.cardsModel(), *window.cardsTable()->horizontalHeader(), window.fitToPageWidth())
        .print(printer, window.displayName());
}

void print(DocumentWindow &window)
{
    auto *printer = new QPrinter(QPrinter::HighResolution);
    printer->setDocName(window.displayName());
    auto *dialog = new QPrintDialog(printer, &window);
    dialog->setWindowTitle(DocumentWindow::tr("Print"));
    CardsPrinter::offerFitToPageWidth(dialog, window.fitToPageWidth(),
                                      [&window](bool fit) { window.setFitToPageWidth(fit); });
    QWidget *owner = &window;
    // The answer comes after print has returned. paint takes the fit choice from the window at
    // this point, so what the dialog has stored by then counts.
    window.showSheet(dialog, [&window, owner, printer, dialog](int result) {
        if (result == QDialog::Accepted)
            paint(window, printer);
        // The printer goes with the dialog, which refers to it until then.
        QObject::connect(dialog, &QObject::destroyed, owner, [printer] { delete printer; });
    });
}

void printPreview(DocumentWindow &window)
{
    auto *printer = new QPrinter(QPrinter::HighResolution);
    printer->setDocName(window.displayName());
    auto *preview = new QPrintPreviewDialog(printer, &window);
    preview->setObjectName(QStringLiteral("printPreview"));
    preview->setWindowTitle(DocumentWindow::tr("Print Preview – %1").arg(window.displayName()));
    preview->resize(760, 820);
    // The preview asks for its pages again when it needs them redrawn, and each request reads the
    // model, the header and the fit choice as they are then.
    QObject::connect(preview, &QPrintPreviewDialog::paintRequested, &window,
                     [&window](QPrinter *target) { paint(window, target); });
    CardsPrinter::offerFitToPageWidth(preview, window.fitToPageWidth(),
                                      [&window](bool fit) { window.setFitToPageWidth(fit); });
    // The preview draws on this printer for as long as it exists, so the printer is deleted on the
    // preview's destroyed signal and not when the sheet finishes.
    QObject::connect(preview, &QObject::destroyed, &window, [printer] { delete printer; });
    window.showSheet(preview, {});
}

bool printToPdf(DocumentWindow &window, const QString &path)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setDocName(window.displayName());
    if (!CardsPrinter(*window.cardsModel(), *window.cardsTable()->horizontalHeader(), window.fitToPageWidth())
             .print(&printer, window.displayName()))
        return false;
    // A print that reported success still counts as failed when the file is missing or empty, as
    // size() gives 0 for both.
    return QFileInfo(path).size() > 0;
}

} // namespace registers::DocumentPrinting
