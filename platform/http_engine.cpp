/*
 * Keeps the installable HTTP engine, which defaults to systemHttpEngine(), and the extra CA file
 * named by setHttpExtraCaFile, guarded by its own mutex.
 */
#include "platform/http_engine.h"

#include <cstdlib>
#include <mutex>

namespace vt::platform {

namespace {

std::atomic<HttpEngine*> g_engine{nullptr};

std::mutex g_caMutex;
std::filesystem::path g_extraCaFile;

}  // namespace

HttpEngine& httpEngine()
{
    HttpEngine* engine = g_engine.load();
    return engine ? *engine : systemHttpEngine();
}

void setHttpEngine(HttpEngine* engine)
{
    g_engine.store(engine);
}

void setHttpExtraCaFile(const std::filesystem::path& pemFile)
{
    std::lock_guard<std::mutex> lock(g_caMutex);
    g_extraCaFile = pemFile;
}

std::filesystem::path httpExtraCaFile()
{
    {
        std::lock_guard<std::mutex> lock(g_caMutex);
        if (!g_extraCaFile.empty())
            return g_extraCaFile;
    }
    // The environment is read on every call, so VELTRANE_CA_FILE counts only while the setter
    // holds an empty path; when it is unset the result is an empty path.
    const char* fromEnvironment = std::getenv("VELTRANE_CA_FILE");
    return fromEnvironment ? std::filesystem::path(fromEnvironment) : std::filesystem::path();
}

}  // namespace vt::platform
