/*
 * Builds Debian packages for tests and makes signing material with external tools.
 * buildDebianPackage() stages a tree with the spec's files, a README and a DEBIAN/control file,
 * then runs dpkg-deb on it. makeSigningKey() writes an EC P-256 private key and its public key,
 * and signFile() writes a SHA-256 signature. Every tool runs through run(), which records a gtest
 * failure unless the tool exits with 0.
 */
#include "tests/support/debian_package.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

#include "tests/support/child_process.h"

namespace vt::test {

namespace {

std::string trimmed(std::string text)
{
    // Only trailing whitespace goes, e.g. "amd64\n" becomes "amd64".
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// Runs `argv` and returns its output; ADD_FAILURE and false unless it ends with 0.
bool run(const std::vector<std::string>& argv, std::string* output = nullptr)
{
    ChildProcess child;
    if (!child.start(argv)) {
        ADD_FAILURE() << argv[0] << " did not start";
        return false;
    }
    const std::optional<int> status = child.waitExit();
    if (output)
        *output = child.output();
    // A timeout gives nullopt, which compares unequal to 0 and is reported as -1.
    if (status != 0) {
        ADD_FAILURE() << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << " ended with " << status.value_or(-1) << ": "
                      << child.output();
        return false;
    }
    return true;
}

}  // namespace

std::string machineArchitecture()
{
    std::string output;
    // Empty when dpkg fails.
    return run({"/usr/bin/dpkg", "--print-architecture"}, &output) ? trimmed(output) : std::string();
}

std::filesystem::path buildDebianPackage(const std::filesystem::path& folder, const DebianPackageSpec& spec)
{
    const std::string architecture = spec.architecture.empty() ? machineArchitecture() : spec.architecture;
    const std::filesystem::path tree = folder / ("tree-" + spec.name + "-" + spec.version + "-" + architecture);
    // A leftover tree for the same name, version and architecture is cleared so stale files do not
    // get into the package.
    std::filesystem::remove_all(tree);
    std::filesystem::create_directories(tree / "DEBIAN");
    std::filesystem::create_directories(tree / "usr/share/doc" / spec.name);
    for (const auto& [source, inside] : spec.files) {
        const std::filesystem::path target = tree / inside;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    }
    {
        std::ofstream(tree / "usr/share/doc" / spec.name / "README") << spec.name << " " << spec.version << "\n";
        std::ofstream control(tree / "DEBIAN/control");
        control << "Package: " << spec.name << "\nVersion: " << spec.version << "\nArchitecture: " << architecture
                << "\nMaintainer: Veltrane developers <developers@veltrane.example>\nSection: net\nPriority: optional\n"
                   "Description: client of the Veltrane SD-WAN and remote-access service\n"
                   " A package of the upgrade tests.\n";
    }
    const std::filesystem::path package =
        folder / (spec.name + "_" + spec.version + "_" + architecture + ".deb");
    // Files in the package are owned by root whatever the test's user; on failure the empty path
    // is returned and the tree stays.
    if (!run({"/usr/bin/dpkg-deb", "--root-owner-group", "-Zgzip", "-z1", "--build", tree.string(), package.string()}))
        return {};
    std::filesystem::remove_all(tree);
    return package;
}

bool makeSigningKey(const std::filesystem::path& folder, const std::string& name)
{
    const std::string key = (folder / (name + ".key")).string();
    // The second command derives the .pem public key from the .key file and runs only if the first
    // one succeeded.
    return run({"/usr/bin/openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key}) &&
           run({"/usr/bin/openssl", "pkey", "-in", key, "-pubout", "-out", (folder / (name + ".pem")).string()});
}

bool signFile(const std::filesystem::path& privateKey, const std::filesystem::path& file,
              const std::filesystem::path& signature)
{
    // The signature covers file, made with the private key and a SHA-256 digest.
    return run({"/usr/bin/openssl", "dgst", "-sha256", "-sign", privateKey.string(), "-out", signature.string(),
                file.string()});
}

}  // namespace vt::test
