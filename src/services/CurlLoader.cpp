// libcurl is loaded the first time a download starts: its TLS, Kerberos and LDAP libraries would
// otherwise cost every command and every start of the program several milliseconds. These are
// the libcurl functions the downloader calls, each handing over to the library once loaded.
#include "infra/DynamicLibrary.h"

#include <cstdarg>
#include <curl/curl.h>
#include <mutex>

namespace {

using korvant::LoadLibraryOnDemand;
using korvant::ResolveSymbol;

struct TCurlLibrary {
    CURLcode (*GlobalInit)(long) = nullptr;
    CURL* (*EasyInit)() = nullptr;
    CURLcode (*EasySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*EasyPerform)(CURL*) = nullptr;
    CURLcode (*EasyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*EasyCleanup)(CURL*) = nullptr;
    const char* (*EasyStrerror)(CURLcode) = nullptr;
    bool Loaded = false;
};

const TCurlLibrary& Curl() {
    static TCurlLibrary curl;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = LoadLibraryOnDemand("libcurl.so.4");
        if (library == nullptr) return;
        curl.Loaded = ResolveSymbol(library, "curl_global_init", curl.GlobalInit) &&
                      ResolveSymbol(library, "curl_easy_init", curl.EasyInit) &&
                      ResolveSymbol(library, "curl_easy_setopt", curl.EasySetopt) &&
                      ResolveSymbol(library, "curl_easy_perform", curl.EasyPerform) &&
                      ResolveSymbol(library, "curl_easy_getinfo", curl.EasyGetinfo) &&
                      ResolveSymbol(library, "curl_easy_cleanup", curl.EasyCleanup) &&
                      ResolveSymbol(library, "curl_easy_strerror", curl.EasyStrerror);
    });
    return curl;
}

} // namespace

// The names are libcurl's own (the header's type-checking macros call them); without the library
// no transfer starts and the downloader reports that libcurl cannot start.
#undef curl_easy_setopt
#undef curl_easy_getinfo

extern "C" {

CURLcode curl_global_init(long flags) {
    return Curl().Loaded ? Curl().GlobalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    return Curl().Loaded ? Curl().EasyInit() : nullptr;
}

// One value follows the option; its type is given by the option's number range.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!Curl().Loaded) return CURLE_FAILED_INIT;
    va_list value;
    va_start(value, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = Curl().EasySetopt(handle, option, va_arg(value, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        result = Curl().EasySetopt(handle, option, va_arg(value, curl_off_t));
    } else {
        result = Curl().EasySetopt(handle, option, va_arg(value, void*));
    }
    va_end(value);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    return Curl().Loaded ? Curl().EasyPerform(handle) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!Curl().Loaded) return CURLE_FAILED_INIT;
    va_list value;
    va_start(value, info);
    const CURLcode result = Curl().EasyGetinfo(handle, info, va_arg(value, void*));
    va_end(value);
    return result;
}

void curl_easy_cleanup(CURL* handle) {
    if (Curl().Loaded) Curl().EasyCleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    return Curl().Loaded ? Curl().EasyStrerror(code) : "libcurl is not installed (Debian package libcurl4)";
}

} // extern "C"
