#pragma once

#include <QString>

class QPrinter;

namespace registers {

class DocumentWindow;

// Printing a window's visible cards as the table shows them (its columns, widths and order),
// through the print dialog, the print preview, or straight into a PDF file. The pages
// themselves are CardsPrinter's.
namespace DocumentPrinting {

void paint(DocumentWindow &window, QPrinter *printer);
void print(DocumentWindow &window);
void printPreview(DocumentWindow &window);
// False when the file could not be written.
bool printToPdf(DocumentWindow &window, const QString &path);

} // namespace DocumentPrinting

} // namespace registers
