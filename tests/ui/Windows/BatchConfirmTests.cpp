/*
 * Checks when a batch of items needs a confirmation, how a shown question times out to delivering,
 * and how BatchConfirmWindow lays out, queues and answers questions. The BatchConfirmation rules
 * are tested first with fixed counts and dates. The window tests then call present with a
 * rectangle and a callback, and read the label, buttons and geometry back. Tests that wait on the
 * countdown pass a shorter timeout to the window's constructor and pump the Qt event loop until
 * the callback fires, so each answer is seen arriving through the callback as a caller would see
 * it.
 */
#include "TarvoCore/L10n.h"
#include "BatchConfirmWindow.h"

#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

using namespace tarvo;
using Choice = BatchConfirmation::Choice;

namespace {

// Builds an image delivery whose only varied option is the pixel cap; the case table treats
// std::nullopt as no limit and 1600 as a limit.
Delivery imageDelivery(std::optional<qint64> maxPixels) {
    ImageOptions options;
    options.maxPixels = maxPixels;
    return Delivery::image(options);
}

} // namespace

TEST(BatchConfirmation, WhenConfirmationIsNeeded) {
    struct Case {
        const char* name;
        int count;
        Delivery delivery;
        std::optional<QString> rename;
        bool enabled;
        bool needed;
    };
    const QString rename = QStringLiteral("{name}-{n}");
    // In these rows a confirmation is needed only for two or more items with confirmations on, and
    // then only for images with a pixel limit or for originals and paths given a rename pattern;
    // one item, no limit, no rename, or the other deliveries do not ask.
    const std::vector<Case> cases{
        {"two images with a pixel limit", 2, imageDelivery(1600), std::nullopt, true, true},
        {"two images without a limit", 2, imageDelivery(std::nullopt), std::nullopt, true, false},
        {"one image with a limit", 1, imageDelivery(1600), std::nullopt, true, false},
        {"one item renamed", 1, Delivery::original(), rename, true, false},
        {"confirmations off", 5, imageDelivery(1600), rename, false, false},
        {"renamed originals", 2, Delivery::original(), rename, true, true},
        {"renamed paths", 3, Delivery::path(), rename, true, true},
        {"originals", 3, Delivery::original(), std::nullopt, true, false},
        {"paths", 3, Delivery::path(), std::nullopt, true, false},
        {"plain text", 3, Delivery::plainText(), std::nullopt, true, false},
        {"link files", 3, Delivery::webloc(), std::nullopt, true, false},
        {"PDF", 3, Delivery::pdf(), std::nullopt, true, false},
    };
    // The case name is streamed into each failure, so a broken row can be told apart from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ(BatchConfirmation::isNeeded(c.count, c.delivery, c.rename, c.enabled), c.needed)
            << c.name;
}

TEST(BatchConfirmation, TimeoutDecidesForDeliver) {
    // A question shown at 1000 s gets no choice at 1003.9 s and deliver from 1004 s on, so the
    // timeout is four seconds and reaching it exactly counts as expired.
    const Date shown = Date::fromSecondsSince1970(1000);
    EXPECT_EQ(BatchConfirmation::choice(shown, Date::fromSecondsSince1970(1003.9)), std::nullopt);
    EXPECT_EQ(BatchConfirmation::choice(shown, Date::fromSecondsSince1970(1004)), Choice::deliver);
    EXPECT_EQ(BatchConfirmation::choice(shown, Date::fromSecondsSince1970(1100)), Choice::deliver);
}

TEST(BatchConfirmation, MessageNamesCountFormatAndSize) {
    EXPECT_EQ((BatchConfirmation{3, QStringLiteral("JPEG"), 1600}).message(),
              L10n::batchConfirm(3, QStringLiteral("JPEG"), 1600));
    EXPECT_EQ((BatchConfirmation{3, QStringLiteral("PNG"), std::nullopt}).message(),
              L10n::batchConfirm(3, QStringLiteral("PNG"), std::nullopt));
    // This makes sure the size changes the wording, so the two equal-message checks above could
    // not pass with the size ignored.
    EXPECT_NE(L10n::batchConfirm(3, QStringLiteral("PNG"), std::nullopt),
              L10n::batchConfirm(3, QStringLiteral("PNG"), 1600));
}

TEST(BatchConfirmWindow, LaysOutTheQuestionUnderTheRectangle) {
    BatchConfirmWindow window;
    const BatchConfirmation question{4, QStringLiteral("JPEG"), 2048};
    // The rectangle spans x 400 to 599, whose Qt centre is (400 + 599) / 2 = 499; its top plus
    // height is 40, and 40 + 8 gives the window's y of 48.
    window.present(question, QRect(400, 0, 200, 40), [](Choice) {});
    EXPECT_EQ(window.label()->text(), question.message());
    EXPECT_EQ(window.height(), 36);
    // The width is a 16 margin, the label, a 12 gap, the originals button, an 8 gap, the deliver
    // button and a 16 margin, so the buttons follow the label in that order.
    EXPECT_EQ(window.width(), 16 + window.label()->width() + 12 +
                                  window.originalsButton()->width() + 8 +
                                  window.deliverButton()->width() + 16);
    EXPECT_EQ(window.originalsButton()->x(), 16 + window.label()->width() + 12);
    EXPECT_EQ(window.deliverButton()->x(),
              window.originalsButton()->x() + window.originalsButton()->width() + 8);
    EXPECT_EQ(window.geometry().center().x(), 499) << "centred under the rectangle";
    EXPECT_EQ(window.y(), 48) << "8 below its bottom edge";
    EXPECT_TRUE(window.deliverButton()->isDefault());
    EXPECT_EQ(window.deliverButton()->text(), L10n::batchDeliver());
    EXPECT_EQ(window.originalsButton()->text(), L10n::batchOriginals());
    EXPECT_TRUE(window.isVisible());
    // isCountingDown reports that the timeout started by present is running.
    EXPECT_TRUE(window.isCountingDown());
}

TEST(BatchConfirmWindow, AButtonBeforeTheTimeoutWinsAlone) {
    // The shortened 100 ms timeout lets the wait below run well past it in little time.
    BatchConfirmWindow window({}, std::chrono::milliseconds(100));
    std::vector<Choice> choices;
    window.present({2, QStringLiteral("PNG"), 800}, QRect(0, 0, 100, 30),
                   [&](Choice c) { choices.push_back(c); });
    window.originalsButton()->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isCountingDown());
    // Well past the shortened timeout: nothing more arrives.
    QDeadlineTimer past(500);
    // Pumping events for 500 ms, five times the timeout, gives a timer that was left running every
    // chance to fire and add a second choice.
    while (!past.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(choices, std::vector<Choice>{Choice::originals});
}

// Two drags' batches asked one after the other: the second waits for the
// first's answer, and each hears only its own.
TEST(BatchConfirmWindow, AQuestionAskedWhileAnotherIsOpenWaitsAndEachKeepsItsAnswer) {
    BatchConfirmWindow window;
    std::vector<Choice> first, second;
    const BatchConfirmation photos{3, QStringLiteral("JPEG"), 2048};
    const BatchConfirmation scans{5, QStringLiteral("PNG"), 800};
    // Both questions use one window; the second present queues behind the open one instead of
    // replacing it.
    window.present(photos, QRect(0, 0, 100, 30), [&](Choice c) { first.push_back(c); });
    window.present(scans, QRect(0, 0, 100, 30), [&](Choice c) { second.push_back(c); });
    EXPECT_EQ(window.label()->text(), photos.message()) << "the open question stays";

    // Answering the first hands its choice only to the first callback and brings up the waiting
    // question with a countdown of its own.
    window.originalsButton()->click();
    EXPECT_EQ(first, std::vector<Choice>{Choice::originals});
    EXPECT_TRUE(second.empty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isCountingDown()) << "the waiting question has its own time";
    EXPECT_EQ(window.label()->text(), scans.message());

    // Deliver answers the queued question, and with nothing left waiting the window hides.
    window.deliverButton()->click();
    EXPECT_EQ(first, std::vector<Choice>{Choice::originals});
    EXPECT_EQ(second, std::vector<Choice>{Choice::deliver});
    EXPECT_FALSE(window.isVisible());
}

TEST(BatchConfirmWindow, TheTimeoutDeliversAndTheBarRunsDown) {
    // The empty first argument leaves motion normal, so the bar starts at full opacity and its
    // fraction falls below 1.0 while the 300 ms timeout runs.
    BatchConfirmWindow window({}, std::chrono::milliseconds(300));
    std::vector<Choice> choices;
    window.present({2, QStringLiteral("PNG"), 800}, QRect(0, 0, 100, 30),
                   [&](Choice c) { choices.push_back(c); });
    EXPECT_EQ(window.countdownOpacity(), 1.0);
    // runEventsUntil pumps the event loop until a choice is recorded; its false result fails the
    // test instead of letting it hang.
    ASSERT_TRUE(test::runEventsUntil([&] { return !choices.empty(); }));
    EXPECT_EQ(choices, std::vector<Choice>{Choice::deliver});
    EXPECT_LT(window.countdownFraction(), 1.0);
    EXPECT_FALSE(window.isVisible());
}

TEST(BatchConfirmWindow, ReducedMotionHoldsTheBarStillAndDim) {
    // The first constructor argument is asked whether motion should be reduced; returning true
    // keeps the bar at fraction 1.0 and opacity 0.5 while the timeout still answers.
    BatchConfirmWindow window([] { return true; }, std::chrono::milliseconds(200));
    bool answered = false;
    window.present({2, QStringLiteral("PNG"), 800}, QRect(0, 0, 100, 30),
                   [&](Choice) { answered = true; });
    EXPECT_EQ(window.countdownOpacity(), 0.5);
    ASSERT_TRUE(test::runEventsUntil([&] { return answered; }));
    EXPECT_EQ(window.countdownFraction(), 1.0);
}
