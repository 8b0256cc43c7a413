/*
 * Prints the table as the header shows it: columns in visual order, hidden ones left out, each
 * cell on one line. layout() turns screen pixels into device units and splits the table two ways,
 * rows into row pages and columns into bands; print() and pageCount() both multiply the two, so
 * they agree for the same device. paintPage() draws one combination, picking band and rows from
 * the page number. The two offerFitToPageWidth() functions only add a switch to Qt's dialogs and
 * report its changes; the choice itself is fixed when a CardsPrinter is made.
 */
#include "cardsprinter.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace registers {

namespace {

// Columns scaled down to fit the page take their fonts down with them, but not below this
// share of their size, where the text would no longer be readable.
constexpr double smallestFontScale = 0.6;
constexpr double screenPadding = 3; // the table's cell padding, in screen pixels

// Rows are one line high, so breaks and tabs become spaces, character for character; a CR LF pair
// gives two.
QString printed(const QString &text)
{
    QString line = text;
    for (QChar &c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return line;
}

// Point sizes print at their size on any device; a font given in pixels is turned into points
// at the screen's resolution, where those pixels were meant.
QFont inPoints(QFont font, double screenDpi, double scale)
{
    // pointSizeF() is -1 for a font set in pixels. 16 pixels at 96 dpi give 16 * 72 / 96 = 12
    // points, at a scale of 0.6 then 7.2. The lower bound of one point keeps the size valid.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / screenDpi;
    font.setPointSizeF(std::max(1.0, points * scale));
    return font;
}

Qt::Alignment horizontal(const QVariant &alignment)
{
    const Qt::Alignment flags = alignment.isValid() ? Qt::Alignment(alignment.toInt()) : Qt::AlignLeft;
    if (flags & Qt::AlignRight)
        return Qt::AlignRight;
    if (flags & Qt::AlignHCenter)
        return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

} // namespace

// Model and header are kept by reference and must outlive the object. Palette and date are taken
// once here, so all pages of a print carry the same date even past midnight.
CardsPrinter::CardsPrinter(const QAbstractItemModel &model, const QHeaderView &header, bool fitToPageWidth)
    : m_model(model)
    , m_header(header)
    , m_fitToPageWidth(fitToPageWidth)
    , m_palette(printPalette())
    , m_date(QDate::currentDate())
{
}

// Mid and Midlight stay those of the base; paintPage() uses them for the rules and the header's
// background.
QPalette CardsPrinter::printPalette(const QPalette &base)
{
    QPalette palette = base;
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(role, Qt::black);
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Window})
        palette.setColor(role, Qt::white);
    return palette;
}

QPalette CardsPrinter::printPalette()
{
    return printPalette(QApplication::palette());
}

CardsPrinter::Layout CardsPrinter::layout(QPagedPaintDevice *device) const
{
    Layout result;
    const double deviceDpi = device->logicalDpiX();
    // With a 600 dpi device and a 96 dpi screen toDevice is 6.25: a column 100 pixels wide becomes
    // 625 units, a bit over an inch on either.
    const double screenDpi = m_header.logicalDpiX() > 0 ? m_header.logicalDpiX() : 96.0;
    // Widths on screen become the same share of an inch on paper, as the fonts do.
    const double toDevice = deviceDpi / screenDpi;
    result.page = device->pageLayout().paintRectPixels(int(deviceDpi)).size();

    const QWidget *table = m_header.parentWidget();
    const QFont cellFont = table ? table->font() : QApplication::font();
    const bool haveRows = m_model.rowCount() > 0;
    QList<Column> columns;
    double total = 0;
    for (int visual = 0; visual < m_header.count(); ++visual) {
        const int logical = m_header.logicalIndex(visual);
        if (logical < 0 || m_header.isSectionHidden(logical))
            continue;
        Column column;
        column.logical = logical;
        column.width = std::max(m_header.sectionSize(logical), 1) * toDevice;
        // Fonts and alignments are the column's, which every cell of it shares.
        const QModelIndex first = haveRows ? m_model.index(0, logical) : QModelIndex();
        // Asked of the first row only. An empty table has no cell to ask, so the table's font and
        // the header's alignment stand in.
        const QVariant font = haveRows ? m_model.data(first, Qt::FontRole) : QVariant();
        column.font = font.canConvert<QFont>() ? font.value<QFont>() : cellFont;
        column.alignment = haveRows ? horizontal(m_model.data(first, Qt::TextAlignmentRole))
                                    : horizontal(m_model.headerData(logical, Qt::Horizontal, Qt::TextAlignmentRole));
        columns.append(column);
        total += column.width;
    }

    double fontScale = 1;
    const double pageWidth = result.page.width();
    if (m_fitToPageWidth && total > 0) {
        // Works both ways: columns 5000 wide on a page of 4000 shrink to 0.8 with their fonts; at
        // 10000 they shrink to 0.4 but the fonts only to 0.6, and longer texts are elided; at 2000
        // the columns double while the fonts keep their size.
        const double scale = pageWidth / total;
        fontScale = std::clamp(scale, smallestFontScale, 1.0);
        for (Column &column : columns)
            column.width *= scale;
        result.bands.append(columns);
    } else {
        // Columns keep their width and go on as many pages side by side as they need; one
        // wider than the page is narrowed to it.
        QList<Column> band;
        double used = 0;
        for (Column column : std::as_const(columns)) {
            column.width = std::min(column.width, pageWidth);
            // Three columns of 1500 on a page of 4000 give two bands, 3000 and 1500 wide. A column
            // narrowed to the page width gets a band to itself.
            if (!band.isEmpty() && used + column.width > pageWidth) {
                result.bands.append(band);
                band.clear();
                used = 0;
            }
            band.append(column);
            used += column.width;
        }
        // Appended even when empty: without visible columns, fitted or not, there is still one
        // band, and paintPage() divides by the number of bands.
        result.bands.append(band);
    }

    result.padding = screenPadding * toDevice * fontScale;
    result.headerFont = inPoints(m_header.font(), screenDpi, fontScale);
    result.footerFont = inPoints(cellFont, screenDpi, 0.9);
    // One row height for all bands, from the tallest font, so that rows keep their place on pages
    // laid side by side and each band holds the same rows.
    double lineHeight = QFontMetricsF(inPoints(cellFont, screenDpi, fontScale), device).height();
    for (QList<Column> &band : result.bands) {
        for (Column &column : band) {
            column.font = inPoints(column.font, screenDpi, fontScale);
            lineHeight = std::max(lineHeight, QFontMetricsF(column.font, device).height());
        }
    }
    result.rowHeight = lineHeight + 2 * result.padding;
    result.headerHeight = QFontMetricsF(result.headerFont, device).height() + 2 * result.padding;
    result.footerHeight = QFontMetricsF(result.footerFont, device).height() + 2 * result.padding;
    const double body = result.page.height() - result.headerHeight - result.footerHeight;
    // Rounded down, as a row is not split between pages; at least one, so that the division below
    // holds on a very small page.
    result.rowsPerPage = std::max(1, int(std::floor(body / result.rowHeight)));
    const int rows = m_model.rowCount();
    // Rounds up: 101 rows at 50 to a page give (101 + 49) / 50 = 3. An empty table gives 0 and is
    // raised to one page with just the header and footer.
    result.rowPages = std::max(1, (rows + result.rowsPerPage - 1) / result.rowsPerPage);
    return result;
}

int CardsPrinter::pageCount(QPagedPaintDevice *device) const
{
    const Layout l = layout(device);
    return l.rowPages * int(l.bands.size());
}

bool CardsPrinter::print(QPagedPaintDevice *device, const QString &title) const
{
    QPainter painter;
    if (!painter.begin(device))
        return false;
    const Layout l = layout(device);
    const int pages = l.rowPages * int(l.bands.size());
    for (int page = 0; page < pages; ++page) {
        // A device begins with its first page ready, so a new one is asked for only between pages.
        if (page > 0)
            device->newPage();
        paintPage(painter, device, l, page, title);
    }
    return painter.end();
}

void CardsPrinter::paintPage(QPainter &painter, QPagedPaintDevice *device, const Layout &l, int page,
                             const QString &title) const
{
    // Pages go across the bands first, then down: with two bands, page 5 (counted from 0) is band
    // 5 % 2 = 1 of row page 5 / 2 = 2.
    const int bandCount = int(l.bands.size());
    const QList<Column> &band = l.bands.at(page % bandCount);
    const int rowPage = page / bandCount;
    const double lineWidth = std::max(1.0, device->logicalDpiX() / 144.0); // half a point
    const QPen text(m_palette.color(QPalette::Text));
    const QPen line(m_palette.color(QPalette::Mid), lineWidth);

    painter.fillRect(QRectF(QPointF(0, 0), l.page), m_palette.color(QPalette::Base));
    double width = 0;
    for (const Column &column : band)
        width += column.width;

    // The header, repeated on every page.
    painter.setFont(l.headerFont);
    const QFontMetricsF headerMetrics(l.headerFont, device);
    double x = 0;
    for (const Column &column : band) {
        const QRectF cell(x, 0, column.width, l.headerHeight);
        painter.fillRect(cell, m_palette.color(QPalette::Midlight));
        painter.setPen(line);
        painter.drawRect(cell);
        const QRectF inside = cell.adjusted(l.padding, 0, -l.padding, 0);
        const QString name = m_model.headerData(column.logical, Qt::Horizontal, Qt::DisplayRole).toString();
        painter.setPen(text);
        painter.drawText(inside, int(column.alignment | Qt::AlignVCenter),
                         headerMetrics.elidedText(printed(name), Qt::ElideRight, std::max(0.0, inside.width())));
        x += column.width;
    }

    const int first = rowPage * l.rowsPerPage;
    const int last = std::min(m_model.rowCount(), first + l.rowsPerPage);
    double y = l.headerHeight;
    for (int row = first; row < last; ++row) {
        x = 0;
        for (const Column &column : band) {
            const QRectF inside = QRectF(x, y, column.width, l.rowHeight).adjusted(l.padding, 0, -l.padding, 0);
            const QString value = m_model.data(m_model.index(row, column.logical), Qt::DisplayRole).toString();
            if (!value.isEmpty() && inside.width() > 0) {
                painter.setFont(column.font);
                painter.setPen(text);
                const QFontMetricsF metrics(column.font, device);
                painter.drawText(inside, int(column.alignment | Qt::AlignVCenter),
                                 metrics.elidedText(printed(value), Qt::ElideRight, inside.width()));
            }
            x += column.width;
        }
        painter.setPen(line);
        painter.drawLine(QPointF(0, y + l.rowHeight), QPointF(width, y + l.rowHeight));
        y += l.rowHeight;
    }
    // Column rules down to the last row, as the table draws its grid.
    painter.setPen(line);
    x = 0;
    for (const Column &column : band) {
        painter.drawLine(QPointF(x, l.headerHeight), QPointF(x, y));
        x += column.width;
    }
    // The loop draws each column's left edge; x now stands at the right edge of the last one.
    if (!band.isEmpty())
        painter.drawLine(QPointF(x, l.headerHeight), QPointF(x, y));

    const int pages = l.rowPages * bandCount;
    const QRectF footer(0, l.page.height() - l.footerHeight, l.page.width(), l.footerHeight);
    painter.setFont(l.footerFont);
    painter.setPen(text);
    const QFontMetricsF footerMetrics(l.footerFont, device);
    const QString number = QCoreApplication::translate("CardsPrinter", "page %1 of %2").arg(page + 1).arg(pages);
    const QString date = QLocale().toString(m_date, QLocale::ShortFormat);
    // The date stands in the middle, so the title may take half of what it leaves, less a padding:
    // 4000 wide with a date of 400 and a padding of 20 gives (4000 - 400) / 2 - 20 = 1780.
    const double sideWidth = std::max(0.0, (footer.width() - footerMetrics.horizontalAdvance(date)) / 2 - l.padding);
    painter.drawText(footer, Qt::AlignVCenter | Qt::AlignLeft,
                     footerMetrics.elidedText(printed(title), Qt::ElideRight, sideWidth));
    painter.drawText(footer, Qt::AlignVCenter | Qt::AlignHCenter, date);
    painter.drawText(footer, Qt::AlignVCenter | Qt::AlignRight, number);
}

void CardsPrinter::offerFitToPageWidth(QPrintDialog *dialog, bool fit, const std::function<void(bool)> &changed)
{
    auto *tab = new QWidget;
    tab->setWindowTitle(QCoreApplication::translate("CardsPrinter", "Layout"));
    auto *box = new QCheckBox(QCoreApplication::translate("CardsPrinter", "Fit to page width"), tab);
    box->setObjectName(QStringLiteral("fitToPageWidth"));
    // Set before the connection, so that the starting state is not reported as a change.
    box->setChecked(fit);
    auto *column = new QVBoxLayout(tab);
    column->addWidget(box);
    column->addStretch();
    QObject::connect(box, &QCheckBox::toggled, dialog, changed);
    dialog->setOptionTabs({tab});
}

void CardsPrinter::offerFitToPageWidth(QPrintPreviewDialog *preview, bool fit, const std::function<void(bool)> &changed)
{
    auto *toolbar = preview->findChild<QToolBar *>();
    auto *widget = preview->findChild<QPrintPreviewWidget *>();
    if (!toolbar || !widget)
        return;
    // First on the toolbar, so that a narrow preview does not hide it behind the overflow.
    QAction *first = toolbar->actions().value(0);
    auto *action = new QAction(QCoreApplication::translate("CardsPrinter", "Fit to page width"), toolbar);
    toolbar->insertAction(first, action);
    toolbar->insertSeparator(first);
    action->setObjectName(QStringLiteral("fitToPageWidth"));
    action->setCheckable(true);
    action->setChecked(fit);
    QObject::connect(action, &QAction::toggled, widget, [changed, widget](bool on) {
        // The caller must know the new choice before the preview is painted again, since
        // updatePreview() asks for the pages anew.
        changed(on);
        widget->updatePreview();
    });
}

} // namespace registers
