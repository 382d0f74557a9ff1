// The message window asked for from an engine thread: a question runs on the main thread while
// the caller waits for the answer, a message is posted, and Copy puts a report with its header.
#include "infra/EventLoopMainThread.h"
#include "views/FormShowMessage.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace korvant;

namespace {

// Presses `button` of the first message window that opens.
void PressWhenShown(const char* button) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, button] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* form = qobject_cast<TFormShowMessage*>(widget);
            if (form == nullptr || !form->isVisible()) continue;
            form->findChild<QPushButton*>(button)->click();
            timer->deleteLater();
            return;
        }
    });
    timer->start(10);
}

} // namespace

TEST(MessageWindow, AnEngineThreadWaitsForTheAnswerOfTheMainThread) {
    TEventLoopMainThread mainThread;
    TQtUserPrompt prompt(mainThread);
    for (const auto& [button, expected] : {std::pair{"ButtonOk", true}, std::pair{"ButtonNo", false}}) {
        std::atomic<int> answer{-1};
        PressWhenShown(button);
        std::thread engine([&] { answer = prompt.AskYesNo("Question", TResult::Plain("Delete?")) ? 1 : 0; });
        for (int i = 0; i < 500 && answer < 0; ++i)
            QTest::qWait(10);
        engine.join();
        EXPECT_EQ(answer, expected ? 1 : 0) << button;
    }
}

TEST(MessageWindow, PostedWorkRunsOnTheMainThreadLaterAndGoesWithIt) {
    auto mainThread = std::make_unique<TEventLoopMainThread>();
    std::atomic<int> ran{0};
    std::thread::id ranOn;
    // The poster goes on at once: the main thread runs nothing here.
    std::thread([&] { mainThread->Post([&] { ranOn = std::this_thread::get_id(), ++ran; }); }).join();
    EXPECT_EQ(ran, 0);
    QTest::qWait(20);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // Work still queued when its main thread goes is dropped, not run on a dead window.
    std::thread([&] { mainThread->Post([&] { ++ran; }); }).join();
    mainThread.reset();
    QTest::qWait(20);
    EXPECT_EQ(ran, 1);
}

TEST(MessageWindow, AMessageFromAnEngineThreadDoesNotHoldItAndAnUnaskedQuestionIsNo) {
    auto mainThread = std::make_unique<TEventLoopMainThread>();
    TQtUserPrompt prompt(*mainThread);
    std::thread([&] { prompt.ShowWarning("Warning", TResult::Error("Disk full")); }).join();
    PressWhenShown("ButtonOk");
    QTest::qWait(100);
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TFormShowMessage*>(widget) != nullptr && widget->isVisible());
    // The window goes before it could ask: the waiting thread is let go with No.
    std::atomic<int> answer{-1};
    std::thread engine([&] { answer = prompt.AskYesNo("Question", TResult::Plain("Delete?")) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mainThread.reset();
    engine.join();
    EXPECT_EQ(answer, 0);
}

TEST(MessageWindow, CopyPutsTheReportWithItsHeaderOnTheClipboard) {
    TFormShowMessage form("The file is broken.", "Error", TMessageButtons::Ok, TMessageIcon::Error, nullptr);
    const QString text = form.ClipboardText();
    EXPECT_TRUE(text.startsWith("KORVANT PLAYER ")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n-\nError\n-\nThe file is broken.")) << text.toStdString();
    form.CopyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), text);
    TFormShowMessage plain("Hello", "KORVANT PLAYER", TMessageButtons::Ok, TMessageIcon::None, nullptr);
    EXPECT_FALSE(plain.ClipboardText().contains("\n-\nKORVANT PLAYER\n-\n"));
}
