// How the window looks under other palettes and fonts, and what it tells a screen reader.

#include "windowfixture.h"

#include "cardsheaderview.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documenttoolbar.h"
#include "fonttextmeasurer.h"
#include "inspectormodel.h"
#include "inspectorpanel.h"
#include "namedimages.h"
#include "preferencesdialog.h"
#include "saveoptionsview.h"

#include "views/settings.h"
#include "views/valueformats.h"

#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <cmath>

using namespace registers;
using namespace registers::test;

namespace {

// Checks how the cards window, its dialogs and its tables look under changed palettes and fonts,
// and what they report to accessibility clients. The helpers before the test class supply a dark
// palette, render widgets to images, count or compare pixels, and walk the accessibility tree.
// Tests that alter the application's look first create an ApplicationLook, then set the palette,
// and only then build widgets, so that these start out in the new colours. Most painting checks
// allow a tolerance instead of demanding exact pixels, because text edges are blended with the
// background.
QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2b), text(0xee, 0xee, 0xee), base(0x1e, 0x1e, 0x1e);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::ToolTipBase, QColor(0x40, 0x40, 0x60));
        p.setColor(group, QPalette::ToolTipText, QColor(0xff, 0xff, 0xcc));
    }
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return p;
}

// Sum of the three channel differences, from 0 to 765. Alpha is ignored, so callers must filter
// transparent pixels themselves. The dark palette's text (0xee a channel) and its disabled grey
// (0x80) are 3 * 110 = 330 apart, far beyond the tolerances used here.
int colourDistance(QRgb a, const QColor &b)
{
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
}

// Opaque pixels of the image within the distance of the colour.
int pixelsNear(const QImage &image, const QColor &colour, int distance, const QRect &area = QRect())
{
    // A null area means the whole image. QRect's right() and bottom() are inclusive, hence the <=
    // in the loops; an area wholly outside the image intersects to an empty rectangle, so the
    // loops do not run and the count is 0.
    const QRect r = area.isNull() ? image.rect() : area.intersected(image.rect());
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 200 && colourDistance(image.pixel(x, y), colour) <= distance)
                ++count;
    return count;
}

// Paints the widget, with its children, into an image of its logical size.
QImage rendered(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Filling it with transparent makes whatever the widget
    // leaves unpainted fail the alpha test in pixelsNear().
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
}

// Restores the application's palette and font after a test that changed them.
struct ApplicationLook
{
    // Both members copy the current look when the object is created, so it must be declared before
    // the test changes anything.
    QPalette palette = QApplication::palette();
    QFont font = QApplication::font();
    // Runs also when a failing QVERIFY returns early from the test. Locals are destroyed in
    // reverse order, so widgets declared after this object are gone before the old palette and
    // font come back.
    ~ApplicationLook()
    {
        QApplication::setPalette(palette);
        QApplication::setFont(font);
    }
};

// A header over one column whose title, alignment, indicator and selection the test sets.
struct HeaderFixture
{
    // Declared before the table, so the model outlives the view that shows it.
    QStandardItemModel model{3, 1};
    QTableView table;
    // The table takes ownership in setHorizontalHeader(), so nothing here deletes it.
    CardsHeaderView *header = new CardsHeaderView;

    HeaderFixture(const QString &title, Qt::Alignment alignment, bool sorted, bool selected, int width)
    {
        table.setHorizontalHeader(header);
        table.setModel(&model);
        setTitle(title);
        model.setHeaderData(0, Qt::Horizontal, int(alignment), Qt::TextAlignmentRole);
        setSorted(sorted);
        // The section exists only once the model with its one column is set, so the width has to
        // come after setModel().
        header->resizeSection(0, width);
        table.resize(width + 60, 120);
        table.show();
        if (selected)
            table.selectColumn(0);
        // Lets the pending show, layout and selection events run before a test measures or paints
        // the header.
        QCoreApplication::processEvents();
    }
    void setTitle(const QString &title) { model.setHeaderData(0, Qt::Horizontal, title, Qt::DisplayRole); }
    // The header learns of the indicator through the model: an image name under indicatorImageRole
    // shows it, an empty string removes it.
    void setSorted(bool sorted)
    {
        model.setHeaderData(0, Qt::Horizontal, sorted ? QStringLiteral("TableHeaderSortImage") : QString(),
                            CardsHeaderView::indicatorImageRole);
    }
    // The only column starts at the header's left edge, so its section can be built from 0 without
    // asking for a position.
    QRect section() const { return QRect(0, 0, header->sectionSize(0), header->height()); }
    QImage image()
    {
        QImage image(header->size(), QImage::Format_ARGB32);
        // Every image starts from the same white, so two of them differ only where the header
        // painted something different.
        image.fill(Qt::white);
        header->render(&image);
        return image;
    }
};

// The rectangle holding every pixel in which the two images differ (null when none do).
QRect differences(const QImage &a, const QImage &b)
{
    // Uniting with a null rectangle yields the other one, so the first differing pixel starts the
    // bounds. Differences at (3, 2) and (10, 5) give a rectangle at (3, 2), 8 wide and 4 high. The
    // loops follow the size of a, so b must be at least as large.
    QRect bounds;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Roles a user operates or moves into, which a screen reader has to announce by name. Labels,
// panes and other roles may stay unnamed.
bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Table:
        return true;
    default:
        return false;
    }
}

// Walks the accessibility tree depth first and appends a description of each visible interactive
// element whose name is empty or blank. The depth limit of 40 ends the walk should the tree nest
// without end.
void collectUnnamed(QAccessibleInterface *iface, QStringList &unnamed, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 40)
        return;
    // Returning here skips the whole subtree, so a dialog or panel must be shown before it is
    // collected; a hidden one would pass without being examined.
    if (iface->state().invisible)
        return;
    if (isInteractive(iface->role()) && iface->text(QAccessible::Name).trimmed().isEmpty()) {
        QObject *object = iface->object();
        // A line reads like "nameField QLineEdit (role 42)". An interface with no QObject behind
        // it is listed as "?", leaving only the role number to identify it.
        unnamed.append(QStringLiteral("%1 (role %2)")
                           .arg(object ? object->objectName() + QLatin1Char(' ')
                                        + QString::fromLatin1(object->metaObject()->className())
                                       : QStringLiteral("?"))
                           .arg(int(iface->role())));
    }
    // Table cells are many and carry their model's text; the table itself is checked.
    if (iface->role() == QAccessible::Table)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        collectUnnamed(iface->child(i), unnamed, depth + 1);
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table of rows for the
// slot of the same name, which then runs once per row and reads its values with QFETCH.
class AppearanceTest : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the QApplication, so the isolation is in place
    // before a window or a settings store can be opened.
    static void initMain() { isolateSettings(); }

private slots:
    void darkPaletteReachesTheSaveOptionsAndTheFileBar()
    {
        ApplicationLook restore;
        QApplication::setPalette(darkPalette());
        const QPalette dark = darkPalette();

        SaveOptionsView view;
        view.prepare(SaveChoice(2), QString());
        view.resize(520, 140);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *title = view.findChild<QLabel *>(QStringLiteral("savePasswordTitleField"));
        auto *confirmation = view.findChild<QLabel *>(QStringLiteral("savePasswordConfirmationTitleField"));
        QVERIFY(title && confirmation);
        // A tolerance of 60 is about 20 per channel. The disabled grey is 330 away from the text
        // colour, so a title drawn as disabled cannot pass as enabled.
        for (QLabel *label : {title, confirmation}) {
            QVERIFY(label->isEnabled());
            QVERIFY2(pixelsNear(rendered(label), dark.color(QPalette::Active, QPalette::WindowText), 60) > 10,
                     "the enabled title is drawn in the palette's text colour");
        }
        // Index 0 must disable both titles, which the prepared choice left enabled.
        view.saveOptionsPopup()->setCurrentIndex(0);
        for (QLabel *label : {title, confirmation}) {
            QVERIFY(!label->isEnabled());
            const QImage image = rendered(label);
            QVERIFY2(pixelsNear(image, dark.color(QPalette::Disabled, QPalette::WindowText), 60) > 10,
                     "the disabled title is drawn in the palette's disabled colour");
            // Blended edges of bright text on the dark window can pass through the disabled grey,
            // so finding grey pixels is not proof enough. Having no pixel near the active colour
            // shows that the title is not drawn as enabled.
            QCOMPARE(pixelsNear(image, dark.color(QPalette::Active, QPalette::WindowText), 60), 0);
        }

        auto controller = freshController();
        DocumentWindow *window = openTestWindow(*controller, sampleDocument());
        auto *bar = window->findChild<QWidget *>(QStringLiteral("fileProblemBar"));
        QVERIFY(bar);
        // The bar borrows the tooltip colours for its own window and text. The dark palette gives
        // these values that differ from its plain window and text colours, so a bar that merely
        // inherited the window's palette would fail.
        QCOMPARE(bar->palette().color(QPalette::Window), dark.color(QPalette::ToolTipBase));
        QCOMPARE(bar->palette().color(QPalette::WindowText), dark.color(QPalette::ToolTipText));

        // Nothing sets its colours past the palette.
        QList<QWidget *> widgets = window->findChildren<QWidget *>();
        widgets += view.findChildren<QWidget *>();
        for (QWidget *w : std::as_const(widgets))
            QVERIFY2(w->styleSheet().isEmpty(), qPrintable(w->objectName()));
        closeTestWindows(controller);
    }

    void selectedColumnsStayReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void selectedColumnsStayReadable()
    {
        QFETCH(bool, dark);
        ApplicationLook restore;
        if (dark)
            QApplication::setPalette(darkPalette());
        auto doc = sampleDocument();
        CardsTableView view;
        CardsTableModel model(*doc);
        view.setCardsModel(&model);
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        CardsHeaderView *header = view.cardsHeader();
        // The middle of the section, in viewport coordinates, keeps the click away from the
        // section edges, where a press would start resizing the column.
        const int x = header->sectionViewportPosition(2) + header->sectionSize(2) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QVERIFY(view.selectedColumnSet().contains(2));
        // The selected column's colour comes from the model's background role, so the test asks
        // the model instead of sampling painted pixels.
        const QColor background = model.index(0, 2).data(Qt::BackgroundRole).value<QColor>();
        QVERIFY(background.isValid());
        const QColor text = QApplication::palette().color(QPalette::Text);
        // Lightness runs from 0 to 255. With the dark palette's text at 238, the background must
        // lie below 128 to pass.
        QVERIFY2(std::abs(background.lightness() - text.lightness()) > 110,
                 qPrintable(background.name() + QLatin1Char(' ') + text.name()));
        // Good contrast alone would also be met by the ordinary cell background; the selected
        // column has to stand out from that too.
        QVERIFY(background != QApplication::palette().color(QPalette::Base));
    }

    // The table draws one-line cells itself, without the style's text layout; they must look as
    // the style draws them: elided, aligned, selected (active and not), on either palette. Text
    // may land a pixel aside (the style places it at fractional positions).
    void cellsLookAsTheStyleDrawsThem_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("active");
        QTest::newRow("light") << false << true;
        QTest::newRow("dark") << true << true;
        QTest::newRow("light, window inactive") << false << false;
    }

    void cellsLookAsTheStyleDrawsThem()
    {
        QFETCH(bool, dark);
        QFETCH(bool, active);
        ApplicationLook restore;
        if (dark)
            QApplication::setPalette(darkPalette());
        auto doc = sampleDocument();
        // A value with a line break puts a cell that is not plain one-line text into the
        // comparison.
        doc->setValue(PlistValue::text(QStringLiteral("two\nlines")), QStringLiteral("City"),
                      doc->cardsRegister()->cards().at(2));
        doc->finishEvent();
        CardsTableView view;
        CardsTableModel model(*doc);
        view.setCardsModel(&model);
        view.resize(420, 200);
        view.setColumnWidth(0, 48); // "Anderson", "Blacksmith" are cut
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.selectRows({1, 3});
        view.setCurrentRow(3, 1);
        if (active) {
            view.activateWindow();
            view.setFocus();
        }
        QApplication::processEvents();
        // Converting both grabs to RGB32 gives them the same format without an alpha channel, so
        // the channels can be compared directly.
        const QImage drawn = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A view does not own its item delegates. The replacement is parented to the view, which
        // deletes it, and the view's own delegate survives the swap and can be put back after the
        // reference is grabbed.
        auto *styleDelegate = new QStyledItemDelegate(&view);
        QAbstractItemDelegate *own = view.itemDelegate();
        view.setItemDelegate(styleDelegate);
        const QImage reference = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        view.setItemDelegate(own);
        // The loops below read the reference at the coordinates of the drawn image, so the sizes
        // must agree first.
        QCOMPARE(drawn.size(), reference.size());
        // A pixel matches when one of the reference's pixels beside it (or itself) is close.
        int mismatches = 0;
        // Counts pixels that differ from the leftmost pixel of their row, a cheap sign of text or
        // other content. Without it two blank grabs would match perfectly and the test would pass.
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb p = drawn.pixel(x, y);
                if (p != drawn.pixel(0, y))
                    ++inked;
                // The smallest, over three neighbouring reference pixels, of the largest channel
                // difference. Neighbours differing by 120, 12 and 90 give 12, a match; only a
                // result over 80 counts as a mismatch.
                int best = 255;
                for (int dx = -1; dx <= 1; ++dx) {
                    // Clamping keeps the neighbours inside the row; at x = 0 the columns looked at
                    // are 0, 0 and 1.
                    const int rx = std::clamp(x + dx, 0, drawn.width() - 1);
                    const QRgb r = reference.pixel(rx, y);
                    best = std::min(best,
                                    std::max({std::abs(qRed(p) - qRed(r)), std::abs(qGreen(p) - qGreen(r)),
                                              std::abs(qBlue(p) - qBlue(r))}));
                }
                if (best > 80)
                    ++mismatches;
            }
        }
        QVERIFY(inked > 1000); // the cells were drawn at all
        // Fewer than one pixel in a thousand may differ. For a viewport of 400 by 160, which is
        // 64,000 pixels, 63 mismatches pass and 64 fail. Multiplying avoids the rounding of an
        // integer division.
        QVERIFY2(mismatches * 1000 < drawn.width() * drawn.height(),
                 qPrintable(QStringLiteral("%1 pixels differ").arg(mismatches)));
    }

    void imagesAreInkedInTheGivenColour_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"TOOLBARITEM_NEW_CARD", "TOOLBARITEM_DELETE_CARD", "TOOLBARITEM_NEW_COLUMN", "TOOLBARITEM_DELETE_COLUMN",
              "toggleCardDrawer", "TableHeaderSortImage", "TableHeaderReverseSortImage"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void imagesAreInkedInTheGivenColour()
    {
        QFETCH(QString, name);
        // The two inks are 3 * 224 = 672 apart, so with a tolerance of 30 a pixel can count for
        // one of them only. An image with a fixed colour would fail at least one of the checks.
        const QColor light(0xf0, 0xf0, 0xf0), dark(0x10, 0x10, 0x10);
        const QImage onDark = NamedImages::icon(name, light).pixmap(64, 64).toImage();
        const QImage onLight = NamedImages::icon(name, dark).pixmap(64, 64).toImage();
        QVERIFY(!onDark.isNull() && !onLight.isNull());
        QVERIFY2(pixelsNear(onDark, light, 30) > 20, "the lines take the light ink");
        QVERIFY2(pixelsNear(onLight, dark, 30) > 20, "the lines take the dark ink");
        QVERIFY(onDark != onLight);
    }

    void toolbarImagesFollowAPaletteChange()
    {
        ApplicationLook restore;
        auto controller = freshController();
        DocumentWindow *window = openTestWindow(*controller, sampleDocument());
        QToolBar *toolbar = window->documentToolbar()->toolbar();
        // Only the toolbar's palette changes, not the application's, and after the window was
        // built. setPalette() delivers the change event before it returns, so the icon read next
        // must already be in the new button text colour.
        toolbar->setPalette(darkPalette());
        const QImage image = window->documentToolbar()->newCardItem()->icon().pixmap(32, 32).toImage();
        QVERIFY(pixelsNear(image, darkPalette().color(QPalette::ButtonText), 30) > 10);
        closeTestWindows(controller);
    }

    void rowHeightsFollowTheFont_data()
    {
        QTest::addColumn<int>("points");
        QTest::newRow("8") << 8;
        QTest::newRow("12") << 12;
        QTest::newRow("20") << 20;
    }

    void rowHeightsFollowTheFont()
    {
        QFETCH(int, points);
        auto doc = sampleDocument();
        // The window's documents measure in the fonts drawn.
        doc->setTextMeasurer(std::make_shared<FontTextMeasurer>());
        const QString note = QStringLiteral("a long note that cannot fit on one line of a narrow column at all");
        doc->visibleCards().at(0)->setValue(PlistValue::text(note), QStringLiteral("Note"));
        // The note went straight into the card, not through the document's setValue(), so the
        // document is told of the change before the event is finished.
        doc->cardsChanged();
        doc->finishEvent();
        QFont font = QApplication::font();
        font.setPointSize(points);
        const QFontMetrics metrics(font);

        // The table's own font, then a column's font over a small table font.
        CardsTableView view;
        CardsTableModel model(*doc);
        view.setCardsModel(&model);
        view.setFont(font);
        view.resize(500, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A QVERIFY2 that fails in here returns from the lambda only: the test is marked as
        // failed, but the code after the call still runs. The text passed in tells which of the
        // two font setups broke.
        const auto checkRows = [&](const char *what) {
            for (int r = 0; r < model.rowCount(); ++r) {
                QVERIFY2(view.rowHeight(r) >= CardsTableView::fixedRowHeight, what);
                QVERIFY2(view.rowHeight(r) >= metrics.height() + 2, what);
                for (int c = 0; c < model.columnCount(); ++c) {
                    QStyleOptionViewItem option;
                    option.initFrom(&view);
                    // Resolving fills whatever the cell's font leaves unset from the view's font,
                    // so a column without a font of its own is measured in the table's.
                    option.font = model.index(r, c).data(Qt::FontRole).value<QFont>().resolve(view.font());
                    option.fontMetrics = QFontMetrics(option.font);
                    const int needed = view.itemDelegate()->sizeHint(option, model.index(r, c)).height();
                    QVERIFY2(view.rowHeight(r) >= needed, what);
                }
            }
        };
        checkRows("table font");
        // At 8 points the text needs less than the minimum, so the row must be exactly that
        // minimum and not merely at least as high.
        if (points == 8)
            QCOMPARE(view.rowHeight(0), int(CardsTableView::fixedRowHeight));
        QFont small = font;
        small.setPointSize(8);
        view.setFont(small);
        // The table font is now 8 points, so only column 1 can call for taller rows. The metrics
        // still belong to the tested size, which makes checkRows() demand that the rows follow the
        // column's font.
        doc->setColumnFont(doc->columns().at(1), QString(), points);
        doc->finishEvent();
        checkRows("column font");
        // Size 0 takes the column's own size away again, and the rows must shrink back to the
        // minimum for the 8-point table font.
        doc->setColumnFont(doc->columns().at(1), QString(), 0);
        doc->finishEvent();
        QCOMPARE(view.rowHeight(0), int(CardsTableView::fixedRowHeight));

        InspectorPanel panel(*doc);
        panel.setFont(font);
        panel.resize(300, 400);
        panel.table()->horizontalHeader()->resizeSection(InspectorModel::KeyColumn, 80);
        panel.table()->horizontalHeader()->resizeSection(InspectorModel::ValueColumn, 180);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Row 0 is the card that was given the long note, so the inspector has a value that must
        // wrap.
        doc->setSelectedRows({0});
        doc->setInspectorOpen(true);
        doc->refreshInspector();
        // The inspector's rows follow the order of the document's used keys, so a key's index
        // there is its row in the panel.
        const int noteRow = int(doc->usedKeys().indexOf(QStringLiteral("Note")));
        const int nameRow = int(doc->usedKeys().indexOf(QStringLiteral("Name")));
        QVERIFY(panel.table()->rowHeight(nameRow) >= metrics.height() + 2);
        QVERIFY(panel.table()->rowHeight(nameRow) >= 15);
        // The wrapped value needs as many lines as its width over the line's width.
        const int valueWidth = panel.table()->horizontalHeader()->sectionSize(InspectorModel::ValueColumn);
        // 30 pixels are taken off the column's width before dividing. A note 400 pixels long in a
        // column of 180 gives 400 / 150 = 2.67, rounded up to 3 lines. The floating-point divisor
        // keeps the fraction that the rounding up needs.
        const double lines = std::ceil(metrics.horizontalAdvance(note) / (valueWidth - 30.0));
        QVERIFY(lines >= 2);
        QVERIFY2(panel.table()->rowHeight(noteRow) >= int(lines) * metrics.lineSpacing(),
                 qPrintable(QStringLiteral("%1 < %2 lines").arg(panel.table()->rowHeight(noteRow)).arg(lines)));
        // At 8 points the heights are exact: one line takes 15 pixels and a wrapped value a whole
        // multiple, such as 45 for three lines.
        if (points == 8) {
            QCOMPARE(panel.table()->rowHeight(nameRow), 15);
            QCOMPARE(panel.table()->rowHeight(noteRow) % 15, 0);
        }
    }

    void headerTitleAndIndicatorNeverOverlap_data()
    {
        QTest::addColumn<Qt::Alignment>("alignment");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("width");
        for (Qt::Alignment a : {Qt::AlignRight, Qt::AlignLeft, Qt::AlignHCenter})
            for (bool selected : {false, true})
                for (int width : {40, 70, 200}) {
                    // Three alignments, two selection states and three widths make 18 rows, each
                    // needing its own name. Qt::AlignRight has the value 2, so one row is called
                    // "2 selected 40" and its unselected twin "2 40".
                    QByteArray name = QByteArray::number(int(a));
                    name.append(selected ? " selected " : " ").append(QByteArray::number(width));
                    QTest::newRow(name.constData()) << (a | Qt::AlignVCenter) << selected << width;
                }
    }

    void headerTitleAndIndicatorNeverOverlap()
    {
        QFETCH(Qt::Alignment, alignment);
        QFETCH(bool, selected);
        QFETCH(int, width);
        const QString title = QStringLiteral("Orders");
        HeaderFixture f(title, alignment, true, selected, width);
        CardsHeaderView *header = f.header;
        const QRect section = f.section();
        const QRect titleRect = header->titleRect(section, 0);
        const QRect indicator = header->indicatorRect(section, 0);
        QVERIFY(!indicator.isEmpty());
        QVERIFY(section.contains(indicator));
        QVERIFY(!titleRect.intersects(indicator));
        QCOMPARE(header->titleFont(0).bold(), selected);

        const QString shown = header->displayedTitle(section, 0);
        // The title of a selected column is bold and so usually wider; measuring in the header's
        // own title font keeps the width check honest for both states.
        const QFontMetrics metrics(header->titleFont(0));
        QVERIFY(metrics.horizontalAdvance(shown) <= titleRect.width());
        if (shown != title)
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        // The narrow widths may cut the title, but at 200 pixels there is room for all of it, so
        // cutting it there is an error.
        if (width >= 200)
            QCOMPARE(shown, title);

        // Painted: the title's pixels stay in its rectangle, away from the indicator, and the
        // indicator's stay in its own.
        const QImage withBoth = f.image();
        // The painted parts are separated by taking them away one at a time. With the title
        // emptied, whatever changed was the title; with the indicator then switched off, whatever
        // changes next was the indicator.
        f.setTitle(QString());
        const QImage indicatorOnly = f.image();
        const QRect titlePixels = differences(withBoth, indicatorOnly);
        QVERIFY(!titlePixels.isNull());
        QVERIFY2(titleRect.contains(titlePixels), "the title is drawn in its rectangle");
        QVERIFY(!titlePixels.intersects(indicator));
        f.setSorted(false);
        const QRect indicatorPixels = differences(indicatorOnly, f.image());
        QVERIFY(!indicatorPixels.isNull());
        QVERIFY(indicator.contains(indicatorPixels));
    }

    void unsortedRightAlignedTitlesUseTheWholeSection()
    {
        HeaderFixture f(QStringLiteral("Orders"), Qt::AlignRight | Qt::AlignVCenter, false, false, 120);
        QVERIFY(f.header->indicatorRect(f.section(), 0).isNull());
        HeaderFixture sorted(QStringLiteral("Orders"), Qt::AlignRight | Qt::AlignVCenter, true, false, 120);
        // Both headers have the same title, alignment and width, so the indicator alone accounts
        // for the title's right edge lying further left in the sorted one.
        QVERIFY(f.header->titleRect(f.section(), 0).right() > sorted.header->titleRect(sorted.section(), 0).right());
    }

    void preferencesSamplesFollowEachField_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        // The expected text is a fragment looked for in the sample. The other rows give only the
        // part the typed format decides, such as "|25", because the rest depends on the locale or
        // on the current date and time.
        QTest::newRow("thousands") << InternationalSettings::thousandsSeparatorKey() << QStringLiteral("'")
                                   << int(IntegerKind) << QStringLiteral("1'234'567");
        QTest::newRow("decimal") << InternationalSettings::decimalSeparatorKey() << QStringLiteral("|")
                                 << int(DecimalKind) << QStringLiteral("|25");
        QTest::newRow("currency") << InternationalSettings::positiveCurrencyFormatKey()
                                  << QStringLiteral("#,##0.00 EUR") << int(CurrencyKind) << QStringLiteral(" EUR");
        QTest::newRow("date") << InternationalSettings::dateFormatKey() << QStringLiteral("%Y/%m/%d") << int(DateKind)
                              << QStringLiteral("/");
        QTest::newRow("short date") << InternationalSettings::shortDateFormatKey() << QStringLiteral("%d~%m")
                                    << int(ShortDateKind) << QStringLiteral("~");
        QTest::newRow("time") << InternationalSettings::timeFormatKey() << QStringLiteral("%H h %M") << int(TimeKind)
                              << QStringLiteral(" h ");
    }

    void preferencesSamplesFollowEachField()
    {
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The directory is declared first, so it is removed only after the dialog and the settings
        // that use its file are destroyed.
        Settings settings(dir.filePath(QStringLiteral("settings.ini")));
        PreferencesDialog dialog(settings);
        dialog.showPreferences();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit *field = dialog.field(key);
        QLabel *sample = dialog.sample(key);
        QVERIFY(field && sample);
        const QString before = sample->text();
        field->setFocus();
        // With the old text selected, the typed text replaces it instead of being added to it.
        // Return then commits the field, after which the settings must hold exactly what was
        // typed.
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(settings.internationalValue(key), typed);
        QVERIFY2(sample->text().contains(expected), qPrintable(sample->text()));
        QVERIFY(sample->text() != before);
        // What a column of the kind would show for a number; dates change by the minute.
        if (ValueFormats::isNumberKind(kind)) {
            const auto formatter = ValueFormats::formatterForFormat(kind, settings.international());
            // The integer kind is tried with 1234567, the decimal and currency kinds with
            // 1234567.25. The sample must match, character for character, what a column's
            // formatter gives for the same number under the same settings.
            const PlistValue value = kind == IntegerKind ? PlistValue::integer(1234567) : PlistValue::real(1234567.25);
            QCOMPARE(sample->text(), formatter->stringForObjectValue(value).value_or(QString()));
        }
    }

    void everyControlOfTheDialogsHasAName()
    {
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.ini")));
        PreferencesDialog preferences(settings);
        preferences.showPreferences();
        SaveOptionsView options;
        options.prepare(SaveChoice(2), QString());
        options.show();
        QVERIFY(QTest::qWaitForWindowExposed(&options));
        QStringList unnamed;
        collectUnnamed(QAccessible::queryAccessibleInterface(&preferences), unnamed);
        collectUnnamed(QAccessible::queryAccessibleInterface(&options), unnamed);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        // The walk above only proves that names are not empty. Comparing one field with its exact
        // label shows that the name comes from the right label.
        QAccessibleInterface *field =
            QAccessible::queryAccessibleInterface(preferences.field(InternationalSettings::thousandsSeparatorKey()));
        QCOMPARE(field->text(QAccessible::Name), QStringLiteral("Thousands separator:"));
    }

    void everyControlOfTheWindowHasAName()
    {
        auto controller = freshController();
        DocumentWindow *window = openTestWindow(*controller, sampleDocument());
        // Opening the inspector and selecting a card bring its controls on screen;
        // collectUnnamed() passes over hidden parts, so they would otherwise go unchecked.
        window->toggleInspector();
        window->document().setSelectedRows({1});
        window->finishEvent();
        QCoreApplication::processEvents();
        QStringList unnamed;
        collectUnnamed(QAccessible::queryAccessibleInterface(window), unnamed);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));

        DocumentToolbar *toolbar = window->documentToolbar();
        // An action is not a widget; the toolbar's button for it is what a screen reader meets.
        // The name must be the action's text and the description must say something more.
        for (QAction *item : {toolbar->toggleDrawerItem(), toolbar->newCardItem(), toolbar->deleteCardItem(),
                              toolbar->newColumnItem(), toolbar->deleteColumnItem()}) {
            QWidget *button = toolbar->toolbar()->widgetForAction(item);
            QVERIFY(button);
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
            QCOMPARE(iface->text(QAccessible::Name), item->text().trimmed());
            QVERIFY(!iface->text(QAccessible::Description).isEmpty());
        }
        QAccessibleInterface *search = QAccessible::queryAccessibleInterface(toolbar->searchField());
        QCOMPARE(search->text(QAccessible::Name), QStringLiteral("Search"));
        QVERIFY(!search->text(QAccessible::Description).isEmpty());

        // A cell says its row and its column.
        CardsTableView *table = window->cardsTable();
        QAccessibleInterface *tableIface = QAccessible::queryAccessibleInterface(table);
        QVERIFY(tableIface && tableIface->tableInterface());
        // The accessible table takes row and column counted from 0, so this is the second card's
        // first cell.
        QAccessibleInterface *cell = tableIface->tableInterface()->cellAt(1, 0);
        QVERIFY(cell && cell->tableCellInterface());
        QCOMPARE(cell->tableCellInterface()->rowIndex(), 1);
        QCOMPARE(cell->tableCellInterface()->columnIndex(), 0);
        QCOMPARE(cell->text(QAccessible::Name), table->model()->index(1, 0).data().toString());
        const QString description = cell->text(QAccessible::Description);
        // The description counts rows for people, from 1, so row index 1 has to appear as 2,
        // together with the title of column 0.
        QVERIFY2(description.contains(QLatin1String("2")) && description.contains(QLatin1String("Name")),
                 qPrintable(description));
        const QList<QAccessibleInterface *> headers = cell->tableCellInterface()->columnHeaderCells();
        QCOMPARE(headers.size(), 1);
        QCOMPARE(headers.first()->text(QAccessible::Name), QStringLiteral("Name"));
        closeTestWindows(controller);
    }
};

// Generates main() with a QApplication and runs the tests. The class with Q_OBJECT is defined in a
// .cpp file, so moc's output for it has to be included after the class.
QTEST_MAIN(AppearanceTest)
#include "appearance_test.moc"
