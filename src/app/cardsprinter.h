#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

class QAbstractItemModel;
class QHeaderView;
class QPagedPaintDevice;
class QPainter;

namespace registers {

// Paints a table model onto pages: the rows the model has, the columns in the header's visual
// order and widths, with the header repeated on every page. Columns that do not fit the page
// width are scaled down together rather than cut off.
class CardsPrinter
{
public:
    CardsPrinter(const QAbstractItemModel &model, const QHeaderView &header);

    // The number of pages for a page of the given size in device pixels.
    int pageCount(const QSizeF &pageSize) const;
    // Paints every page; answers false when the painter could not begin on the device.
    bool print(QPagedPaintDevice *device, const QString &title) const;

private:
    struct Layout
    {
        QList<int> columns;  // logical indexes in visual order
        QList<double> widths;
        double scale = 1;
        double rowHeight = 17;
        int rowsPerPage = 1;
    };
    Layout layout(const QSizeF &pageSize) const;
    void paintPage(QPainter &painter, const Layout &layout, int page, const QSizeF &pageSize,
                   const QString &title, int pages, double toDevice) const;

    const QAbstractItemModel &m_model;
    const QHeaderView &m_header;
};

} // namespace registers
