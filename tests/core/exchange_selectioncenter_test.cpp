// The selection center: synchronous, nested delivery; observers that come and go.

#include "exchange/selectioncenter.h"

#include <gtest/gtest.h>

using namespace registers;

TEST(SelectionCenter, DeliversSynchronouslyAndNested)
{
    SelectionCenter center;
    const RegisterPtr a = std::make_shared<Register>();
    const RegisterPtr b = std::make_shared<Register>();
    QStringList log;
    center.addObserver([&](const SelectionNotice &n) {
        log << (n.sender == a ? u"1:a"_qs : u"1:b"_qs);
        if (n.sender == a) {
            // The inner post runs through both observers before it returns, so the second one
            // hears of b before it hears of a. Posting only for a keeps the nesting at two levels.
            center.post({{}, b}); // delivered inside this handler
            log << u"1:a done"_qs;
        }
    });
    center.addObserver([&](const SelectionNotice &n) { log << (n.sender == a ? u"2:a"_qs : u"2:b"_qs); });
    EXPECT_TRUE(center.post({{RegisterCard::create()}, a}));
    EXPECT_EQ(log, (QStringList{u"1:a"_qs, u"1:b"_qs, u"2:b"_qs, u"1:a done"_qs, u"2:a"_qs}));
    EXPECT_EQ(center.depth(), 0);
}

TEST(SelectionCenter, ObserverRemovedDuringDeliveryIsNotCalled)
{
    SelectionCenter center;
    int secondCalls = 0;
    SelectionCenter::ObserverId second = 0;
    // Both ids are captured by reference because neither is assigned yet when the lambda is made;
    // they are read only once post() runs. This observer was added first and so removes the second
    // before its turn.
    const SelectionCenter::ObserverId first = center.addObserver([&](const SelectionNotice &) {
        center.removeObserver(second);
        center.removeObserver(first); // removing itself while running is safe
    });
    second = center.addObserver([&](const SelectionNotice &) { ++secondCalls; });
    center.post({});
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(center.observerCount(), 0);
}

TEST(SelectionCenter, EndlessRepostingStopsAtTheDepthLimit)
{
    SelectionCenter center;
    int calls = 0;
    bool dropped = false;
    center.addObserver([&](const SelectionNotice &n) {
        ++calls;
        // Only the innermost post is refused and returns false; the outer ones return true, so the
        // flag has to accumulate over all calls.
        dropped |= !center.post(n);
    });
    EXPECT_TRUE(center.post({}));
    EXPECT_EQ(calls, SelectionCenter::kMaximumDepth);
    EXPECT_TRUE(dropped);
}
