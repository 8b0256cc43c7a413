#include "cardsprinter.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace registers {

namespace {
constexpr double headerHeight = 20;
constexpr double footerHeight = 18;
constexpr double cellPadding = 3;
} // namespace

CardsPrinter::CardsPrinter(const QAbstractItemModel &model, const QHeaderView &header)
    : m_model(model)
    , m_header(header)
{
}

CardsPrinter::Layout CardsPrinter::layout(const QSizeF &pageSize) const
{
    Layout result;
    double total = 0;
    for (int visual = 0; visual < m_header.count(); ++visual) {
        const int logical = m_header.logicalIndex(visual);
        if (logical < 0 || m_header.isSectionHidden(logical))
            continue;
        result.columns.append(logical);
        const double width = std::max(m_header.sectionSize(logical), 1);
        result.widths.append(width);
        total += width;
    }
    if (total > pageSize.width() && total > 0)
        result.scale = pageSize.width() / total;
    result.rowHeight = 17 * std::max(result.scale, 0.5);
    const double body = pageSize.height() - headerHeight - footerHeight;
    result.rowsPerPage = std::max(1, int(std::floor(body / result.rowHeight)));
    return result;
}

int CardsPrinter::pageCount(const QSizeF &pageSize) const
{
    const Layout l = layout(pageSize);
    const int rows = m_model.rowCount();
    return std::max(1, (rows + l.rowsPerPage - 1) / l.rowsPerPage);
}

bool CardsPrinter::print(QPagedPaintDevice *device, const QString &title) const
{
    QPainter painter;
    if (!painter.begin(device))
        return false;
    const QRectF pageRect = device->pageLayout().paintRectPixels(device->logicalDpiX());
    // Lay out in screen pixels, then scale to the device, so that a page looks like the window.
    const double toDevice = device->logicalDpiX() / 96.0;
    const QSizeF pageSize(pageRect.width() / toDevice, pageRect.height() / toDevice);
    const Layout l = layout(pageSize);
    const int pages = pageCount(pageSize);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            device->newPage();
        painter.save();
        painter.scale(toDevice, toDevice);
        paintPage(painter, l, page, pageSize, title, pages, toDevice);
        painter.restore();
    }
    return painter.end();
}

void CardsPrinter::paintPage(QPainter &painter, const Layout &l, int page, const QSizeF &pageSize,
                             const QString &title, int pages, double toDevice) const
{
    // Point sizes are resolved against the device, which the painter's scale enlarges once
    // more: the size is divided by that scale so that 9 points print as 9 points.
    QFont font = painter.font();
    font.setPointSizeF(std::max(6.0, 9 * std::max(l.scale, 0.6)) / toDevice);
    painter.setFont(font);
    QFont bold = font;
    bold.setBold(true);

    // Header, repeated on every page.
    double x = 0;
    painter.setFont(bold);
    for (int i = 0; i < l.columns.size(); ++i) {
        const double w = l.widths.at(i) * l.scale;
        const QRectF cell(x, 0, w, headerHeight);
        painter.fillRect(cell, QColor(235, 235, 235));
        painter.drawRect(cell);
        painter.drawText(cell.adjusted(cellPadding, 0, -cellPadding, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         m_model.headerData(l.columns.at(i), Qt::Horizontal, Qt::DisplayRole).toString());
        x += w;
    }
    painter.setFont(font);

    const int first = page * l.rowsPerPage;
    const int last = std::min(m_model.rowCount(), first + l.rowsPerPage);
    double y = headerHeight;
    for (int row = first; row < last; ++row) {
        x = 0;
        for (int i = 0; i < l.columns.size(); ++i) {
            const double w = l.widths.at(i) * l.scale;
            const QModelIndex index = m_model.index(row, l.columns.at(i));
            const QRectF cell(x, y, w, l.rowHeight);
            const QVariant alignment = m_model.data(index, Qt::TextAlignmentRole);
            const int flags = alignment.isValid() ? alignment.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
            painter.drawText(cell.adjusted(cellPadding, 0, -cellPadding, 0), flags | Qt::AlignVCenter,
                             m_model.data(index, Qt::DisplayRole).toString());
            x += w;
        }
        painter.setPen(QColor(210, 210, 210));
        painter.drawLine(QPointF(0, y + l.rowHeight), QPointF(x, y + l.rowHeight));
        painter.setPen(Qt::black);
        y += l.rowHeight;
    }

    const QRectF footer(0, pageSize.height() - footerHeight, pageSize.width(), footerHeight);
    painter.drawText(footer, Qt::AlignVCenter | Qt::AlignLeft, title);
    painter.drawText(footer, Qt::AlignVCenter | Qt::AlignRight,
                     QStringLiteral("%1 / %2").arg(page + 1).arg(pages));
}

} // namespace registers
