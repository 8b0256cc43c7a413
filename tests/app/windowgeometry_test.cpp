// The rule that keeps windows on their screen, on rectangles alone.

#include "windowgeometry.h"

#include <QtTest>

using registers::WindowGeometry::cascaded;
using registers::WindowGeometry::fitted;

// Each test function reads rows of plain rectangles from its data function and compares the
// computed frame with the expected one. Frames are first shrunk, then moved, to lie within the
// available area; a new window is placed one step from the previous one, or at the top left when
// that step would not fit.
class WindowGeometryTest : public QObject
{
    Q_OBJECT

private slots:
    void fittedFrames_data()
    {
        // The values in each row follow the order of these columns. A default QSize is invalid and
        // stands for no minimum.
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 800, 500); // 1600×1000 at a scale of two
        QTest::newRow("fits") << QRect(50, 40, 600, 400) << screen << QSize() << QRect(50, 40, 600, 400);
        QTest::newRow("exactly the screen") << screen << screen << QSize() << screen;
        QTest::newRow("document window at scale two")
            << QRect(0, 0, 900, 560) << screen << QSize() << QRect(0, 0, 800, 500);
        // The width fits, so x stays at 20. The height is cut from 820 to 500, which leaves 0 as
        // the only y.
        QTest::newRow("print preview at scale two")
            << QRect(20, 30, 760, 820) << screen << QSize() << QRect(20, 0, 760, 500);
        // The size is kept and the frame moves back: 800 - 300 gives x 500, and 500 - 200 gives y
        // 300.
        QTest::newRow("past the right and bottom edges")
            << QRect(700, 450, 300, 200) << screen << QSize() << QRect(500, 300, 300, 200);
        QTest::newRow("past the left and top edges")
            << QRect(-100, -50, 300, 200) << screen << QSize() << QRect(0, 0, 300, 200);
        QTest::newRow("far away and too large") << QRect(5000, -5000, 2000, 2000) << screen << QSize() << screen;
        QTest::newRow("below a panel") << QRect(0, 0, 400, 300) << QRect(0, 32, 800, 468) << QSize()
                                       << QRect(0, 32, 400, 300);
        QTest::newRow("onto a second screen at its origin")
            << QRect(1500, 100, 400, 300) << QRect(1600, 0, 1280, 1024) << QSize() << QRect(1600, 100, 400, 300);
        // Shrinking stops at the minimum of 850×520, which still exceeds 800×500, so the overflow
        // goes to the right and bottom.
        QTest::newRow("minimum larger than the screen keeps the top left")
            << QRect(300, 200, 900, 700) << screen << QSize(850, 520) << QRect(0, 0, 850, 520);
        QTest::newRow("minimum smaller than the screen does not stop shrinking")
            << QRect(0, 0, 900, 700) << screen << QSize(200, 100) << screen;
    }

    void fittedFrames()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QSize, minimum);
        QFETCH(QRect, expected);
        // An invalid size is -1×-1, so it is passed on as 0×0.
        const QRect result = fitted(frame, available, minimum.isValid() ? minimum : QSize(0, 0));
        QCOMPARE(result, expected);
        // Containment can be asked only when the minimum itself fits.
        if (minimum.isEmpty() || (minimum.width() <= available.width() && minimum.height() <= available.height()))
            QVERIFY(available.contains(result));
    }

    void cascadedFrames_data()
    {
        QTest::addColumn<QRect>("previous");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("expected");
        // The step is 28 each way: 100 becomes 128 and 50 becomes 78.
        QTest::newRow("a step down and right")
            << QRect(100, 50, 400, 300) << QSize(400, 300) << QRect(128, 78, 400, 300);
        // 180 + 28 + 300 is 508, past the height of 500.
        QTest::newRow("the step would pass the bottom: back to the top left")
            << QRect(100, 180, 400, 300) << QSize(400, 300) << QRect(0, 0, 400, 300);
        QTest::newRow("no previous window") << QRect() << QSize(400, 300) << QRect(0, 0, 400, 300);
        QTest::newRow("larger than the screen") << QRect(10, 10, 800, 500) << QSize(900, 560) << QRect(0, 0, 800, 500);
    }

    void cascadedFrames()
    {
        QFETCH(QRect, previous);
        QFETCH(QSize, size);
        QFETCH(QRect, expected);
        QCOMPARE(cascaded(previous, size, QRect(0, 0, 800, 500)), expected);
    }
};

// Rectangles need no application object, so none is created.
QTEST_APPLESS_MAIN(WindowGeometryTest)
#include "windowgeometry_test.moc"
