// The message window asked for from an engine thread: it runs on the main thread while the
// caller waits, answers with the button pressed, and copies a report with its header.
#include "player/PlayerMainThread.h"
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
    TQtMainThread mainThread;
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

TEST(MessageWindow, DiscardingReleasesAWaitingThreadWithoutRunningItsCall) {
    TQtMainThread mainThread;
    std::atomic<bool> ran{false};
    std::atomic<bool> returned{false};
    std::thread engine([&] {
        mainThread.RunSync([&] { ran = true; });
        returned = true;
    });
    // The main thread does not process events here; the discard alone lets the caller go.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    {
        TQtMainThread::TDiscardScope discard(mainThread);
        engine.join();
    }
    EXPECT_TRUE(returned);
    QTest::qWait(20);
    EXPECT_FALSE(ran);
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
