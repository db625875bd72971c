/*
 * Gives a fuzz target one temporary folder per process and the file helpers that work inside it.
 * The first call for the folder also silences the Ui and standard output, so it has to come before
 * the code under test prints; writescratch makes that call itself. Setup or write failures abort
 * the process, since a run without its input file would prove nothing.
 */
#include "scratch.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/ui.h"

namespace tovrin::fuzz {
namespace {

std::string makefolder()
{
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    // The exit handler captures nothing and so needs a static. Built before the handler is
    // registered, it is destroyed only after the handler has run.
    static const std::string folder = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    setui(nullptr);  // the silent sink: the targets check results, not the screen
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        // Text still buffered goes to the old output before descriptor 1 is redirected.
        std::fflush(stdout);
        ::dup2(null, 1);
        ::close(null);
    }
    return pattern;
}

}  // namespace

const std::string& scratchfolder()
{
    static const std::string folder = makefolder();
    return folder;
}

std::string writescratch(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    const std::string path = scratchfolder() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // An empty input skips fwrite and still leaves an empty file.
    if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}

std::string listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
    return out;
}

void emptyfolder(const std::string& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
}

}  // namespace tovrin::fuzz
