#pragma once

#include <QDate>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QSizeF>
#include <QString>

#include <functional>

class QAbstractItemModel;
class QHeaderView;
class QPagedPaintDevice;
class QPainter;
class QPrintDialog;
class QPrintPreviewDialog;

namespace registers {

// Paints a table model onto pages as the table shows it: the rows the model has, the columns
// in the header's visual order, widths and alignments, in the columns' fonts, with the header
// repeated on every page and a footer with the name, the date and the page number. Texts too
// long for their cell end in "…". Fitted to the page width, the columns are scaled together to
// the printable width; otherwise they keep their size on screen and those that do not fit go
// on further pages.
class CardsPrinter
{
public:
    CardsPrinter(const QAbstractItemModel &model, const QHeaderView &header, bool fitToPageWidth = true);

    void setFitToPageWidth(bool fit) { m_fitToPageWidth = fit; }
    bool fitToPageWidth() const { return m_fitToPageWidth; }
    // The palette whose texts, fills (midlight) and lines (mid) print; printPalette() by default.
    void setPalette(const QPalette &palette) { m_palette = palette; }
    // The date the footer names; today by default.
    void setDate(const QDate &date) { m_date = date; }

    // The number of pages the device would get.
    int pageCount(QPagedPaintDevice *device) const;
    // Paints every page, `title` in the footer; false when the painter could not begin on the device.
    bool print(QPagedPaintDevice *device, const QString &title) const;

    // Black text on white paper, with the given palette's greys for fills and lines.
    static QPalette printPalette(const QPalette &base);
    static QPalette printPalette();

    // Offer the "Fit to page width" choice in a print dialog (an options tab) and in a print
    // preview (its toolbar, which repaints the pages after `changed` has been told).
    static void offerFitToPageWidth(QPrintDialog *dialog, bool fit, const std::function<void(bool)> &changed);
    static void offerFitToPageWidth(QPrintPreviewDialog *preview, bool fit, const std::function<void(bool)> &changed);

private:
    struct Column
    {
        int logical = 0;
        double width = 0; // device pixels
        QFont font;
        Qt::Alignment alignment;
    };
    struct Layout
    {
        QList<QList<Column>> bands; // columns side by side on one page, left to right
        QFont headerFont;
        QFont footerFont;
        double padding = 3;
        double headerHeight = 20;
        double rowHeight = 17;
        double footerHeight = 18;
        int rowsPerPage = 1;
        int rowPages = 1;
        QSizeF page;
    };
    Layout layout(QPagedPaintDevice *device) const;
    void paintPage(QPainter &painter, QPagedPaintDevice *device, const Layout &layout, int page,
                   const QString &title) const;

    const QAbstractItemModel &m_model;
    const QHeaderView &m_header;
    bool m_fitToPageWidth = true;
    QPalette m_palette;
    QDate m_date;
};

} // namespace registers
