#include "common/shared_library.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tolvane::SharedLibrary;

TEST(SharedLibrary, LoadsOnceAndForwardsToTheLibrary)
{
    SharedLibrary libm("libm.so.6", {"cos", "hypot"});
    ASSERT_TRUE(libm.load()) << libm.error();
    EXPECT_TRUE(libm.load());
    EXPECT_TRUE(libm.error().empty());
    EXPECT_EQ(libm.function<decltype(&::hypot)>("hypot")(3.0, 4.0), 5.0);
    EXPECT_EQ(libm.function<decltype(&::cos)>("cos")(0.0), 1.0);
}

// What is missing is named in dlerror()'s words, and a second load() tries
// no more.
TEST(SharedLibrary, AMissingLibraryOrFunctionFailsWithTheLoadersText)
{
    SharedLibrary absent("libtolvane-absent.so.7", {"cos"});
    EXPECT_FALSE(absent.load());
    EXPECT_EQ(absent.error(), "libtolvane-absent.so.7: cannot open shared object file: No such file or directory");
    EXPECT_FALSE(absent.load());

    SharedLibrary lacking("libm.so.6", {"cos", "tolvane_no_such_function"});
    EXPECT_FALSE(lacking.load());
    EXPECT_NE(lacking.error().find("undefined symbol: tolvane_no_such_function"), std::string::npos) << lacking.error();
}

// A forwarded call the program makes without a loaded library, or of a
// function it did not list, stops it with both names rather than calling
// through a null pointer.
TEST(SharedLibraryDeathTest, AFunctionOfALibraryNotLoadedAborts)
{
    SharedLibrary notYet("libm.so.6", {"cos"});
    EXPECT_DEATH(notYet.function<decltype(&::cos)>("cos"), "libm.so.6: cos called before the library was loaded");
    SharedLibrary absent("libtolvane-absent.so.7", {"cos"});
    absent.load();
    EXPECT_DEATH(absent.function<decltype(&::cos)>("cos"), "libtolvane-absent.so.7: cos called before");
    SharedLibrary libm("libm.so.6", {"cos"});
    ASSERT_TRUE(libm.load());
    EXPECT_DEATH(libm.function<decltype(&::sin)>("sin"), "libm.so.6: sin is not among the functions looked up");
}

}  // namespace
