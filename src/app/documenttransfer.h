#pragma once

#include "exchange/tableexport.h"

#include <QStringList>

class QMimeData;

namespace registers {

class DocumentWindow;

// Cards into and out of a window's document: copy and paste through the clipboard, cards
// dropped on the table, the import of files and the export of the visible cards, with their
// dialogs and the alerts that tell what failed.
namespace DocumentTransfer {

void runImportPanel(DocumentWindow &window);
void importFiles(DocumentWindow &window, const QStringList &paths, bool accepted);
void runExportPanel(DocumentWindow &window);
bool exportVisibleCards(DocumentWindow &window, const QString &path, TableExport::Format format);
void copy(DocumentWindow &window);
void paste(DocumentWindow &window);
void addCardsFromMimeData(DocumentWindow &window, const QMimeData *data);

} // namespace DocumentTransfer

} // namespace registers
