/*
 * Fills a VornInspection from a file's header without throwing for a missing, short or malformed
 * file. inspectvorn first checks and opens the path, then pulls the fields in file order through
 * Bytes, which shares the stream's position. Each optional is set only once its bytes were read,
 * so the empty ones show where the read stopped. Stop carries a failure to one of two handlers:
 * the inner one ends just the records, the outer one the whole read.
 */
#include "format/inspect.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "format/text.h"

namespace tovrin {
namespace {

struct Stop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keeps a reference, so the stream must outlive it. Once a read comes up short the stream stays
// failed, and later reads return nothing.
class Bytes {
public:
    explicit Bytes(std::ifstream& in) : in_(in) {}
    std::string read(std::size_t count)
    {
        std::string bytes(count, '\0');
        in_.read(bytes.data(), static_cast<std::streamsize>(count));
        bytes.resize(static_cast<std::size_t>(in_.gcount()));
        return bytes;
    }
    std::string need(std::size_t count, const char* what)
    {
        std::string bytes = read(count);
        if (bytes.size() != count)
            throw Stop(std::string("file ends inside the ") + what);
        return bytes;
    }
    std::uint64_t number(int width, const char* what)
    {
        const std::string bytes = need(static_cast<std::size_t>(width), what);
        return getbe(reinterpret_cast<const std::uint8_t*>(bytes.data()), width);
    }

private:
    std::ifstream& in_;
};

}  // namespace

VornInspection inspectvorn(const std::string& path)
{
    VornInspection seen;
    seen.path = path;
    std::error_code code;
    // With an error code passed in, a path that cannot be examined counts as not regular instead
    // of throwing.
    if (!std::filesystem::is_regular_file(path, code)) {
        seen.error = std::filesystem::exists(path, code) ? "not a regular file: '" + path + "'"
                                                         : "No such file or directory: '" + path + "'";
        return seen;
    }
    // Cleared so that an older failure is not reported as the reason; EIO stands in if the open
    // sets nothing.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        seen.error = "cannot open '" + path + "' for reading: " + std::strerror(errno ? errno : EIO);
        return seen;
    }
    // Stays true when the header proves bad; complete() also asks for an empty error.
    seen.opened = true;
    seen.filesize = std::filesystem::file_size(path, code);
    Bytes file(in);
    try {
        seen.magicok = file.read(4) == vornmagic;
        seen.codingok = file.need(4, "coding marker") == vorncoding;
        seen.headerlength = static_cast<std::uint32_t>(file.number(4, "header length"));
        seen.channels = static_cast<std::uint32_t>(file.number(3, "channel count"));
        seen.bitdepth = static_cast<std::uint32_t>(file.number(2, "bit depth"));
        seen.samplerate = static_cast<std::uint32_t>(file.number(4, "sample rate"));
        const std::string sizefield = file.need(10, "data size");
        // Stored before the test, so a size beyond 64 bits leaves datasize empty.
        seen.datasize = getbe10(reinterpret_cast<const std::uint8_t*>(sizefield.data()));
        if (!seen.datasize)
            throw Stop("data size does not fit in 64 bits");
        if (bytespersample(static_cast<int>(*seen.bitdepth)) == 0)
            throw Stop("unsupported bit depth " + std::to_string(*seen.bitdepth));
        if (*seen.channels == 0)
            throw Stop("the channel count is 0");
        if (*seen.samplerate == 0)
            throw Stop("the sample rate is 0");
        file.need(10, "reserved bytes");
        seen.tagsok = file.need(4, "tags marker") == vorntags;
        seen.recordcount = static_cast<int>(file.number(1, "record count"));

        // Both values were set above, so the dereferences hold. A header length of 50 with a count
        // of 3 reads no records.
        seen.recordsread = *seen.headerlength > vornfixedheader && *seen.recordcount > 0;
        if (seen.recordsread) {
            std::map<std::string, std::string> known;
            try {
                for (int i = 0; i < *seen.recordcount; ++i) {
                    std::string id = file.need(4, "metadata records");
                    const auto length = static_cast<std::size_t>(file.number(1, "metadata records"));
                    std::string text = file.need(length, "metadata records");
                    if (!validutf8(text))
                        throw Stop("invalid UTF-8 in record " + idrepr(id));
                    // The text is copied here before the push_back below moves it away.
                    if (isknownid(id))
                        known[id] = text;
                    seen.records.push_back({std::move(id), std::move(text)});
                }
                // Reached only when every record was good; after a bad one these five stay empty
                // while records keeps the earlier ones. An id that did not occur gives "".
                seen.track = known["trck"];
                seen.artist = known["arti"];
                seen.album = known["albm"];
                seen.year = known["year"];
                seen.number = known["tnum"];
            } catch (const std::exception& error) {
                // error is left alone, so complete() can be true with a recordserror.
                seen.recordserror = error.what();
            }
        }
        // A file that ends here gives false, not an error.
        seen.leafok = file.read(4) == vornleaf;
    } catch (const std::exception& error) {
        seen.error = error.what();
    }
    return seen;
}

}  // namespace tovrin
