/*
 * Builds a throwaway certificate authority in a temporary folder using the openssl command line.
 * It makes two self-signed EC CAs and four server certificates: valid, expired, wrong name, and
 * issued by the second CA. Each one is written as name.key and name.pem. runOpenssl starts openssl
 * directly in that folder and throws with its output when a step fails. The constructor removes
 * the folder if any step throws.
 */
#include "tests/support/test_ca.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/file_text.h"

extern char** environ;

namespace vt::test {

namespace {

// One counter shared by all TestCa objects and threads, so each certificate issued in this process
// gets its own serial, starting at 1000.
std::atomic<unsigned> g_serial{1000};

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Checked after writing, so both a failed open and a failed write end in an exception.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Runs openssl with an argument vector (never a shell), its output in `log`.
void runOpenssl(const std::filesystem::path& folder, const std::vector<std::string>& arguments)
{
    const std::filesystem::path log = folder / "openssl.log";
    std::vector<std::string> words{"openssl"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to openssl.log, truncated each run, and standard error is duplicated
    // onto it, so the log holds only the latest run's messages.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The child changes into the folder first, so the relative file names in the arguments resolve
    // there.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start openssl");
    int status = 0;
    // Retried while a signal interrupts the wait.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A crash and a nonzero exit both throw; the message names the subcommand, as in "openssl x509
    // failed: " followed by the log.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("openssl " + arguments.front() + " failed: " + readFile(log));
}

}  // namespace

TestCa::TestCa()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vt-test-ca-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    folder_ = pattern;
    try {
        // A minimal config with prompt=no keeps openssl req from asking questions; -subj supplies
        // the real subject each time.
        writeFile(folder_ / "req.cnf", "[req]\ndistinguished_name=dn\nprompt=no\n[dn]\nCN=unused\n");
        makeCa("ca", "Veltrane Test CA");
        makeCa("otherca", "Unknown Test CA");
        const std::string names = "IP:127.0.0.1,DNS:localhost";
        issueBy("ca", "good", names, 30);
        // A negative day count puts the end of validity in the past.
        issueBy("ca", "expired", names, -1);
        issueBy("ca", "wrongname", "DNS:wrong.invalid", 30);
        issueBy("otherca", "untrusted", names, 30);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

TestCa::~TestCa()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

ServerCertificate TestCa::issue(const std::string& name, const std::string& altNames, int days) const
{
    return issueBy("ca", name, altNames, days);
}

void TestCa::makeCa(const std::string& name, const std::string& commonName) const
{
    runOpenssl(folder_, {"req", "-x509", "-config", "req.cnf", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name + ".key", "-out", name + ".pem",
                         "-days", "3650", "-subj", "/CN=" + commonName, "-addext",
                         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

ServerCertificate TestCa::issueBy(const std::string& caName, const std::string& name, const std::string& altNames,
                                  int days) const
{
    writeFile(folder_ / (name + ".ext"), "basicConstraints=critical,CA:FALSE\n"
                                         "keyUsage=critical,digitalSignature\n"
                                         "extendedKeyUsage=serverAuth\n"
                                         "subjectAltName=" + altNames + "\n");
    runOpenssl(folder_, {"req", "-new", "-config", "req.cnf", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                         "-subj", "/CN=" + name});
    // Signs the request with the chosen CA's key; -days counts from now, so days 30 gives thirty
    // days of validity.
    runOpenssl(folder_, {"x509", "-req", "-in", name + ".csr", "-CA", caName + ".pem", "-CAkey", caName + ".key",
                         "-set_serial", std::to_string(g_serial++), "-days", std::to_string(days), "-extfile",
                         name + ".ext", "-out", name + ".pem"});
    return named(name);
}

}  // namespace vt::test
