/*
 * Builds and shows reports of unexpected exceptions: the exception's class and message, the
 * reporting thread and a symbolized call stack. FactsOf takes the exception apart and
 * IsRoutineException filters it. CallStackText and AddressText turn raw addresses into module,
 * offset and source text through TSymbolizer, one lookup session at a time under symbolizerLock.
 * ShowReport sends the text to the window set by SetExceptionWindow, or to stderr.
 * InstallExceptionHook records the main thread and chains a terminate handler that writes the
 * report of an uncaught exception before the previous handler runs.
 */
#include "infra/Exception.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <typeinfo>

#ifdef KORVANT_HAVE_LIBDW
#include <elfutils/libdwfl.h>
#endif

namespace korvant {

namespace {

// Stack lines per report after the left-out frames; CallStackText captures up to 64 more frames so
// that skipped frames do not shorten the report.
constexpr int stackEntries = 27;

// Atomic because reports are made on any thread; null sends reports to stderr.
std::atomic<IExceptionWindow*> exceptionWindow{nullptr};
// Zero until InstallExceptionHook runs, and again after Uninstall; while zero no thread is called
// "main".
std::atomic<pid_t> mainThreadId{0};
std::terminate_handler previousTerminate = nullptr;

// A failed demangle (status not 0) gives back the mangled name unchanged; the buffer
// __cxa_demangle allocates is released with free by the unique_ptr.
std::string Demangle(const char* name) {
    if (name == nullptr) return {};
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                      &std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

std::string OwnProgramPath() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// At least eight digits, zero-padded and upper case: 0x1A2B gives "00001A2B", and wider values
// keep all their digits.
std::string HexAddress(uintptr_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
    return text;
}

// Turns addresses into module, offset and, where debug information has it, source line and
// routine. One lookup session serves a whole stack.
class TSymbolizer {
public:
    // Reports every module of this process to libdwfl; if reporting fails the session is ended and
    // dwfl_ left null, so Text falls back to dladdr.
    TSymbolizer() {
#ifdef KORVANT_HAVE_LIBDW
        callbacks_.find_elf = dwfl_linux_proc_find_elf;
        callbacks_.find_debuginfo = dwfl_standard_find_debuginfo;
        callbacks_.debuginfo_path = &debuginfoPath_;
        dwfl_ = dwfl_begin(&callbacks_);
        if (dwfl_ != nullptr) {
            if (dwfl_linux_proc_report(dwfl_, getpid()) != 0 ||
                dwfl_report_end(dwfl_, nullptr, nullptr) != 0) {
                dwfl_end(dwfl_);
                dwfl_ = nullptr;
            }
        }
#endif
    }
    ~TSymbolizer() {
#ifdef KORVANT_HAVE_LIBDW
        if (dwfl_ != nullptr) dwfl_end(dwfl_);
#endif
    }
    TSymbolizer(const TSymbolizer&) = delete;
    TSymbolizer& operator=(const TSymbolizer&) = delete;

    // Tries libdwfl first for module, offset, source line and routine, then dladdr for module and
    // offset, and finally the program's own path with the absolute address as offset.
    std::string Text(const void* address) {
        const auto pc = reinterpret_cast<uintptr_t>(address);
        std::string module, place;
        uintptr_t offset = pc;
#ifdef KORVANT_HAVE_LIBDW
        if (Dwfl_Module* found = dwfl_ != nullptr ? dwfl_addrmodule(dwfl_, pc) : nullptr) {
            const char* mainFile = nullptr;
            const char* name =
                dwfl_module_info(found, nullptr, nullptr, nullptr, nullptr, nullptr, &mainFile, nullptr);
            GElf_Addr bias = 0;
            // The offset is relative to the module's load bias; when the ELF cannot be had, the
            // absolute address stays.
            if (dwfl_module_getelf(found, &bias) != nullptr) offset = pc - bias;
            module = mainFile != nullptr ? mainFile : name != nullptr ? name : "";
            int line = 0;
            const char* source = nullptr;
            if (Dwfl_Line* lineRecord = dwfl_module_getsrc(found, pc))
                source = dwfl_lineinfo(lineRecord, nullptr, &line, nullptr, nullptr, nullptr);
            const char* routine = dwfl_module_addrname(found, pc);
            // The place text appears only with both a source file and a positive line, so a
            // routine without line information adds nothing.
            if (source != nullptr && line > 0)
                place = " " + std::filesystem::path(source).filename().string() + "," + std::to_string(line) +
                        " " + Demangle(routine);
        }
#endif
        if (module.empty()) {
            Dl_info info{};
            if (dladdr(address, &info) != 0 && info.dli_fname != nullptr && *info.dli_fname != '\0') {
                module = info.dli_fname;
                offset = pc - reinterpret_cast<uintptr_t>(info.dli_fbase);
            }
        }
        // With no module found, offset is still the raw address.
        if (module.empty()) module = OwnProgramPath();
        return module + "@" + HexAddress(offset) + place;
    }

private:
#ifdef KORVANT_HAVE_LIBDW
    Dwfl_Callbacks callbacks_{};
    char* debuginfoPath_ = nullptr;
    Dwfl* dwfl_ = nullptr;
#endif
};

// Lookups read /proc and the program files; one at a time is plenty for reports.
std::mutex symbolizerLock;

// A return address points after its call; the byte before it lies in the calling line.
const void* CallSite(const void* returnAddress) {
    return static_cast<const char*>(returnAddress) - 1;
}

// The search resumes after the inserted text, so a replacement that contains `from` (as " @ "
// contains "@") is not matched again and the loop ends.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

struct TCaughtFacts {
    std::string ClassName;
    std::string Message;
};

// Rethrows to learn the dynamic type: a std::exception gives its class and what(), any other
// thrown value only its type name, with an empty message.
TCaughtFacts FactsOf(const std::exception_ptr& error) {
    TCaughtFacts facts;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        facts.ClassName = Demangle(typeid(e).name());
        facts.Message = e.what();
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        facts.ClassName = type != nullptr ? Demangle(type->name()) : std::string();
    }
    return facts;
}

// ShowException blocks until the window is closed; if it throws, the report goes to stderr
// instead.
void ShowReport(const std::string& text) {
    if (IExceptionWindow* window = exceptionWindow.load()) {
        try {
            window->ShowException("Exception", text);
            return;
        } catch (...) {
            // The window failed; the report still goes to stderr below.
        }
    }
    std::fprintf(stderr, "Exception\n%s\n", text.c_str());
}

// Writes to stderr only, with no catch address and nothing skipped, then hands over to the
// previous handler; abort ends the program if that one returns or there is none.
[[noreturn]] void TerminateWithReport() {
    if (auto error = std::current_exception()) {
        if (auto text = ExceptionReportText(error, nullptr, 0))
            std::fprintf(stderr, "Exception\n%s\n", text->c_str());
    }
    if (previousTerminate != nullptr) previousTerminate();
    std::abort();
}

} // namespace

void SetExceptionWindow(IExceptionWindow* window) {
    exceptionWindow.store(window);
}

void InstallExceptionHook() {
    mainThreadId.store(gettid());
    std::terminate_handler previous = std::set_terminate(TerminateWithReport);
    // A second install would otherwise store TerminateWithReport as its own predecessor and chain
    // to itself.
    if (previous != TerminateWithReport) previousTerminate = previous;
}

void UninstallExceptionHook() {
    // The previous handler is put back only while this one is still current, so a handler
    // installed later is not replaced.
    if (std::get_terminate() == TerminateWithReport) std::set_terminate(previousTerminate);
    previousTerminate = nullptr;
    mainThreadId.store(0);
}

std::string AddressText(const void* address) {
    std::lock_guard lock(symbolizerLock);
    // A fresh session per call, so the module list matches the process as it is now.
    TSymbolizer symbolizer;
    return symbolizer.Text(address);
}

__attribute__((noinline)) std::string CallStackText(int skip, const void* address) {
    // With skip 2, leftOut is 3 and wanted is min(3 + 27, 91) = 30: frames 0 to 2 are dropped and
    // frames 3 to 29 become lines.
    const int leftOut = std::max(skip, 0) + 1;
    void* frames[stackEntries + 64] = {};
    const int wanted = std::min(leftOut + stackEntries, static_cast<int>(std::size(frames)));
    const int count = backtrace(frames, wanted);

    std::lock_guard lock(symbolizerLock);
    TSymbolizer symbolizer;
    std::string text;
    if (address != nullptr) text = " => " + symbolizer.Text(address);
    for (int i = leftOut; i < leftOut + stackEntries && i < count; ++i)
        if (reinterpret_cast<intptr_t>(frames[i]) > 8)
            text += "\r\n <> " + symbolizer.Text(CallSite(frames[i]));
    ReplaceAll(text, "@", " @ ");
    return text;
}

bool IsRoutineException(std::string_view className) {
    // Compared without namespaces, so a pipeline error class keeps its name in any namespace.
    const size_t colons = className.rfind("::");
    if (colons != std::string_view::npos) className.remove_prefix(colons + 2);
    constexpr std::string_view routine[] = {
        "EOleException",    "ERegistryException",  "EConvertError",        "ERangeError",
        "EStringListError", "EDecompressionError", "EDirectShowException", "EFOpenError"};
    for (auto name : routine)
        if (className == name) return true;
    // Besides the listed names, every class whose unqualified name starts with "EId" counts as
    // routine.
    return className.substr(0, 3) == "EId";
}

std::string CurrentThreadText() {
    const pid_t main = mainThreadId.load();
    const pid_t self = gettid();
    return main != 0 && self == main ? "main" : std::to_string(self);
}

__attribute__((noinline)) std::optional<std::string> ExceptionReportText(const std::exception_ptr& error,
                                                                         const void* address, int skip) {
    if (!error) return std::nullopt;
    const TCaughtFacts facts = FactsOf(error);
    // A routine exception yields no report at all, not even a thread line.
    if (IsRoutineException(facts.ClassName)) return std::nullopt;
    std::string head;
    // An exception without a known type name gives no class line; the report starts with the
    // thread.
    if (!facts.ClassName.empty()) head = facts.ClassName + ", " + facts.Message + "\r\n";
    head += "Thread: " + CurrentThreadText() + "\r\n";
    // The first line keeps its "@" unspaced; CallStackText spaces its own.
    std::string stack = "Callstack:\r\n => " + (address != nullptr ? AddressText(address) : std::string());
    // skip + 1 also leaves out this function's own frame, so the caller's skip counts from its
    // caller.
    stack += CallStackText(skip + 1, nullptr);
    return head + stack;
}

__attribute__((noinline)) void ReportUnexpectedException(const std::exception_ptr& error) {
    // The catch block that called us is the first line; the stack goes on with its caller.
    const void* catchSite = CallSite(__builtin_return_address(0));
    // With skip 2, CallStackText receives 3 and drops four frames: itself, ExceptionReportText,
    // this function and the catching function, which catchSite already shows as the first line.
    if (auto text = ExceptionReportText(error, catchSite, 2)) ShowReport(*text);
}

} // namespace korvant
