/*
 * Tests the reporting of unexpected exceptions. A hook is installed and a recording window takes
 * each caption and text that a report would show. Routine exception classes, judged by class name,
 * produce no report; others give a text naming the class, message, thread and call stack. SetUp
 * installs the hook and then the window, and TearDown removes them in reverse, so each test starts
 * with an empty record.
 */
#include "infra/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

using namespace korvant;

namespace {

// Thrown below to check that ExceptionReportText gives no text for exceptions of these class
// names.
struct EConvertError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct EIdSocketError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TRecordingWindow : public IExceptionWindow {
public:
    // Keeps calls in order instead of showing them, so tests read captions and texts back by
    // index.
    void ShowException(const std::string& caption, const std::string& text) override {
        captions.push_back(caption);
        texts.push_back(text);
    }
    std::vector<std::string> captions, texts;
};

class ExceptionReport : public ::testing::Test {
protected:
    void SetUp() override {
        InstallExceptionHook();
        SetExceptionWindow(&window_);
    }
    void TearDown() override {
        SetExceptionWindow(nullptr);
        UninstallExceptionHook();
    }
    TRecordingWindow window_;
};

// Counts '\n' only; with "\r\n" endings that is the number of lines after the first.
int StackLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A thread body as engine code writes it: the unexpected exception is reported at the boundary.
__attribute__((noinline)) void WorkerBodyThatFails() {
    // The function is noinline so it stays its own frame and its name can appear in the catch-site
    // line.
    try {
        throw std::runtime_error("list index out of bounds");
    } catch (...) {
        // Called inside catch(...), where the exception in flight is the one reported.
        ReportUnexpectedException();
    }
}

} // namespace

TEST_F(ExceptionReport, RoutineKindsAreNotReported) {
    struct Case {
        const char* className;
        bool routine;
    } cases[] = {
        {"EConvertError", true},
        {"korvant::EDirectShowException", true},
        {"EIdHTTPProtocolException", true},
        {"EFOpenError", true},
        {"std::runtime_error", false},
        {"EAccessViolation", false},
        {"Eid", false},
        {"", false},
    };
    // An empty class name is not routine, so only the listed kinds are skipped.
    for (const auto& c : cases)
        EXPECT_EQ(IsRoutineException(c.className), c.routine) << c.className;

    for (auto error : {std::make_exception_ptr(EConvertError("'x' is not a number")),
                       std::make_exception_ptr(EIdSocketError("reset"))})
        EXPECT_EQ(ExceptionReportText(error, nullptr, 0), std::nullopt);
    EXPECT_EQ(ExceptionReportText(nullptr, nullptr, 0), std::nullopt);
}

TEST_F(ExceptionReport, ReportNamesClassThreadAndStack) {
    WorkerBodyThatFails();
    ASSERT_EQ(window_.texts.size(), 1u);
    EXPECT_EQ(window_.captions[0], "Exception");
    const std::string& text = window_.texts[0];
    // rfind with position 0 returns 0 only when the text starts with the whole prefix.
    EXPECT_EQ(
        text.rfind("std::runtime_error, list index out of bounds\r\nThread: main\r\nCallstack:\r\n => ", 0),
        0u)
        << text;
    // The first line is the catch site, with its "@" unspaced; the stack lines are spaced.
    const std::string first = text.substr(text.find(" => "), text.find("\r\n <> ") - text.find(" => "));
    EXPECT_NE(first.find("test_infra@"), std::string::npos) << first;
    EXPECT_NE(first.find("test_exception.cpp,"), std::string::npos) << first;
    EXPECT_NE(first.find("WorkerBodyThatFails"), std::string::npos) << first;
    EXPECT_NE(text.find("\r\n <> "), std::string::npos);
    EXPECT_NE(text.find(" @ "), std::string::npos);
    // Three header lines (class, thread, "Callstack:") plus at most 27 stack lines.
    EXPECT_LE(StackLines(text), 3 + 27);

    // Other types than std::exception still name their class; an unknown message stays empty.
    try {
        throw 42;
    } catch (...) {
        ReportUnexpectedException();
    }
    ASSERT_EQ(window_.texts.size(), 2u);
    // An int carries no message, so the first line ends right after "int, ".
    EXPECT_EQ(window_.texts[1].rfind("int, \r\nThread: main\r\n", 0), 0u) << window_.texts[1];
}

TEST_F(ExceptionReport, OtherThreadsAreNamedByTheirId) {
    std::thread worker(WorkerBodyThatFails);
    worker.join();
    ASSERT_EQ(window_.texts.size(), 1u);
    const std::string& text = window_.texts[0];
    const size_t at = text.find("Thread: ");
    ASSERT_NE(at, std::string::npos);
    // 8 is the length of "Thread: ".
    const std::string id = text.substr(at + 8, text.find("\r\n", at) - at - 8);
    EXPECT_FALSE(id.empty());
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) << id;
    // The thread running the test is the one named "main".
    EXPECT_EQ(CurrentThreadText(), "main");
}

TEST_F(ExceptionReport, CallStackTextLayout) {
    // The second argument is an address printed as a leading " => " line; with nullptr the text
    // starts at the stack lines instead.
    const std::string withAddress = CallStackText(0, reinterpret_cast<const void*>(&WorkerBodyThatFails));
    EXPECT_EQ(withAddress.rfind(" => ", 0), 0u);
    EXPECT_NE(withAddress.find("WorkerBodyThatFails"), std::string::npos) << withAddress;
    EXPECT_EQ(withAddress.find('@'), withAddress.find(" @ ") + 1); // every "@" is spaced

    const std::string plain = CallStackText(0, nullptr);
    EXPECT_EQ(plain.rfind("\r\n <> ", 0), 0u);
    // Frame 0 left out is CallStackText itself, so the stack starts in this test body.
    EXPECT_NE(plain.substr(0, plain.find("\r\n", 2)).find("CallStackTextLayout"), std::string::npos) << plain;
    EXPECT_LE(StackLines(plain), 27);
    // Skipping 1000 frames leaves none, so the text has no line breaks.
    EXPECT_EQ(StackLines(CallStackText(1000, nullptr)), 0);

    const std::string address = AddressText(reinterpret_cast<const void*>(&WorkerBodyThatFails));
    const size_t at = address.find('@');
    ASSERT_NE(at, std::string::npos);
    // The hex digits lie between the '@' and the next space.
    const std::string hex = address.substr(at + 1, address.find(' ', at) - at - 1);
    EXPECT_GE(hex.size(), 8u);
    EXPECT_TRUE(std::all_of(hex.begin(), hex.end(), [](char c) {
        // Addresses are printed in uppercase hex, at least 8 digits long.
        return std::isxdigit(c) && !std::islower(c);
    })) << hex;
}
