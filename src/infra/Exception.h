// Reports of unexpected exceptions: the exception's class and message, the thread and the call
// stack, shown in the program's message window captioned "Exception".
//
// Engine code catches unexpected exceptions at thread and event-loop boundaries and hands them to
// ReportUnexpectedException; exceptions that code expects and handles itself never get here.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace korvant {

// The window that shows a report. The window layer supplies it; it may be called from any
// thread and blocks the calling thread until the user closes it.
class IExceptionWindow {
public:
    virtual ~IExceptionWindow() = default;
    virtual void ShowException(const std::string& caption, const std::string& text) = 0;
};

// nullptr (the default, used by the command line and tests) writes reports to stderr.
void SetExceptionWindow(IExceptionWindow* window);

// At program start: remembers the calling thread as the main thread and puts a terminate handler
// in place that writes the report of an exception nobody caught before the program ends.
// Uninstall puts the previous terminate handler back.
void InstallExceptionHook();
void UninstallExceptionHook();

// " => " + AddressText(address) when an address is given, then one line "\r\n <> " +
// AddressText per return address of the current call stack (27 at most), leaving out the
// innermost skip + 1 frames (frame 0 is CallStackText itself); every "@" becomes " @ ".
std::string CallStackText(int skip, const void* address);

// The module's path (the program's own file when unknown) + "@" + the address relative to the
// module's start as at least 8 upper-case hexadecimal digits (what addr2line takes), then, when
// the debug information covers it, " " + source file name + "," + line + " " + routine.
std::string AddressText(const void* address);

// Exceptions of the routine kinds that the code expects and handles itself: nothing is reported.
bool IsRoutineException(std::string_view className);

// "main" on the main thread, else the thread's id in decimal.
std::string CurrentThreadText();

// The report text of an exception, nullopt when it is of a routine kind or there is none.
// `address` is where it was caught (the first stack line), `skip` as for CallStackText counted
// from the caller of this function.
std::optional<std::string> ExceptionReportText(const std::exception_ptr& error, const void* address,
                                               int skip);

// Reports an exception caught at a thread or event-loop boundary; call it in the catch block.
void ReportUnexpectedException(const std::exception_ptr& error = std::current_exception());

} // namespace korvant
