// Waiting for the map browser in tests: the engine works on its own threads and answers
// through the event loop.
#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <functional>

namespace korvant::test {

inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QTest::qWait(20);
    }
    return true;
}

// The value of a JavaScript expression in the page; invalid when it did not answer.
inline QVariant Evaluate(QWebEnginePage& page, const QString& expression) {
    QVariant result;
    bool answered = false;
    page.runJavaScript(expression, [&](const QVariant& value) {
        result = value;
        answered = true;
    });
    WaitUntil([&] { return answered; }, 10000);
    return result;
}

} // namespace korvant::test
