// The exported C functions: conversion between UTF-16 and the core's UTF-8,
// the caller's error buffers, and no exception across the boundary.
#include "veltrane.h"

#include <algorithm>
#include <mutex>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "client/client_engine.h"
#include "connection/connection_api.h"
#include "core/client_log.h"
#include "core/text.h"
#include "orch/credential_key.h"

namespace {

constexpr uint32_t kErrorOutOfMemory = 14;

using vt::ConnectionApi;

std::optional<std::string> optionalText(const char16_t* text)
{
    if (!text)
        return std::nullopt;
    return vt::toUtf8(text);
}

void clearBuffer(char16_t* buffer, uint32_t count)
{
    if (buffer && count > 0)
        std::memset(buffer, 0, static_cast<size_t>(count) * sizeof(char16_t));
}

void copyToBuffer(char16_t* buffer, uint32_t count, const std::string& text)
{
    if (!buffer || count == 0)
        return;
    const std::u16string wide = vt::toUtf16(text);
    const size_t length = std::min<size_t>(wide.size(), count - 1);
    std::copy_n(wide.data(), length, buffer);
    buffer[length] = u'\0';
}

// Runs one exported call that reports through an error buffer.
template <typename Call>
uint32_t withErrorBuffer(char16_t* buffer, uint32_t count, Call call)
{
    clearBuffer(buffer, count);
    try {
        std::string text;
        const uint32_t code = call(buffer ? &text : nullptr);
        copyToBuffer(buffer, count, text);
        return code;
    } catch (const std::bad_alloc&) {
        return kErrorOutOfMemory;
    } catch (...) {
        vt::ClientLog::write("Unexpected failure in the connection API", vt::LogLevel::Error);
        return 1;
    }
}

// Init and Exit one at a time: an Init while an Exit still closes the
// session would wire the engine that Exit then unwires.
std::mutex& lifecycleMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool attached = false;  // under lifecycleMutex(): Init wired the engine, Exit has not unwired it

void exitLocked()
{
    ConnectionApi::instance().exit();
    if (attached) {
        vt::ClientEngine::detach();
        attached = false;
    }
}

// Made by the first successful Init, after the objects the session's
// threads use: at process end or unload it goes before them, and a caller
// that never called Exit gets its effect there, so no thread of the session
// outlives what it uses.
struct ExitGuard {
    ExitGuard() { vt::ClientEngine::prepareProcessObjects(); }
    ~ExitGuard()
    {
        try {
            std::lock_guard<std::mutex> lifecycle(lifecycleMutex());
            exitLocked();
        } catch (...) {
        }
    }
};

}  // namespace

extern "C" {

int32_t Init(const char16_t* logFilePath, const char16_t* moduleName)
{
    try {
        std::lock_guard<std::mutex> lifecycle(lifecycleMutex());
        // The composition root of the exported interface: the client's
        // engine behind the frame, and the credential key as at start-up.
        static vt::ClientEngine engine;
        ConnectionApi& api = ConnectionApi::instance();
        api.setEngine(&engine);
        static ExitGuard exitGuard;
        // The engine is wired before Connect is allowed.
        const int32_t result = api.init(optionalText(logFilePath), optionalText(moduleName), [](ConnectionApi& ready) {
            vt::ClientEngine::attach(ready);
            attached = true;
        });
        static std::once_flag keyReset;
        if (result == 1)
            std::call_once(keyReset, [] { vt::ResetCredentialKey(); });
        return result;
    } catch (...) {
        return 0;
    }
}

uint32_t ValidateUser(const char16_t* customerId, const char16_t* userName, const char16_t* password,
                      char16_t* errorBuffer, uint32_t errorBufferCount)
{
    if (!errorBuffer)
        return vt::kErrorInvalidParameter;
    return withErrorBuffer(errorBuffer, errorBufferCount, [&](std::string* text) {
        return ConnectionApi::instance().validateUser(vt::toUtf8(customerId), vt::toUtf8(userName),
                                                      vt::toUtf8(password), text);
    });
}

uint32_t Connect(char16_t* errorBuffer, uint32_t errorBufferCount)
{
    return withErrorBuffer(errorBuffer, errorBufferCount,
                           [](std::string* text) { return ConnectionApi::instance().connect(text); });
}

uint32_t Disconnect(char16_t* errorBuffer, uint32_t errorBufferCount)
{
    return withErrorBuffer(errorBuffer, errorBufferCount,
                           [](std::string* text) { return ConnectionApi::instance().disconnect(text); });
}

int32_t CheckStatus(int64_t* bytesSent, int64_t* bytesReceived)
{
    int64_t sent = 0;
    int64_t received = 0;
    int32_t result = 0;
    try {
        result = ConnectionApi::instance().checkStatus(sent, received);
    } catch (...) {
        result = 0;
        sent = received = 0;
    }
    if (bytesSent)
        *bytesSent = sent;
    if (bytesReceived)
        *bytesReceived = received;
    return result;
}

int32_t GetConnectionStep(void) { return static_cast<int32_t>(ConnectionApi::instance().step()); }

void Exit(void)
{
    try {
        std::lock_guard<std::mutex> lifecycle(lifecycleMutex());
        exitLocked();
    } catch (...) {
    }
}

}  // extern "C"
