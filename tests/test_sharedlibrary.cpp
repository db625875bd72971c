// Libraries opened on first use: what a missing library or function says.
#include <gtest/gtest.h>

#include <cstring>

#include "core/sharedlibrary.h"

namespace tovrin {
namespace {

TEST(SharedLibrary, FindsFunctionsAndNamesWhatIsMissing)
{
    const SharedLibrary c("libc.so.6");
    // The pointer takes its type from the declaration of strlen, so the call below is checked
    // against the real signature.
    decltype(&std::strlen) length = nullptr;
    c.find(length, "strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);

    try {
        c.find(length, "tovrin_no_such_function");
        FAIL() << "a missing function was found";
    } catch (const LibraryError& error) {
        EXPECT_EQ(std::string(error.what()), "libc.so.6 has no tovrin_no_such_function");
    }
    try {
        SharedLibrary("libtovrin-no-such-library.so.9");
        FAIL() << "a missing library was opened";
    } catch (const LibraryError& error) {
        // rfind() with position 0 matches only at the start. The rest of the message is the
        // loader's own wording, so only the fixed prefix is compared.
        EXPECT_EQ(std::string(error.what()).rfind("cannot load libtovrin-no-such-library.so.9: ", 0), 0u)
            << error.what();
    }
}

}  // namespace
}  // namespace tovrin
