// The title lookup's thread and its module: loaded at the first disc, a
// result for a disc that has gone dropped, and a module that cannot be
// loaded told once and then no titles.

#include "titles/title_thread.h"
#include "captured_log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

Disc discNamed(const std::string& title)
{
    Disc disc;
    disc.title = title;
    disc.tracks.push_back(Track{});
    return disc;
}

// Runs the event loop until `done` or five seconds have passed.
template <class Done>
bool waitFor(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

struct Received {
    std::vector<std::string> albums;
    std::function<void(DiscTitles)> sink()
    {
        return [this](DiscTitles titles) { albums.push_back(titles.album); };
    }
};

TEST(TitleThread, TakesOnlyTheTitlesOfTheDiscNowInTheDrive)
{
    test::CapturedLog log;
    Received received;
    TitleThread thread({}, {TOLVANE_FAKE_TITLES_MODULE}, log, received.sink());
    thread.discFound(discNamed("First"));
    ASSERT_TRUE(waitFor([&] { return received.albums.size() == 1; }));
    // The module answers each disc once more after the next disc or its
    // end: too late. "Second" is gone before its own answer crosses.
    thread.discFound(discNamed("Second"));
    thread.discGone();
    thread.discFound(discNamed("Third"));
    ASSERT_TRUE(waitFor([&] { return received.albums.back() == "Third"; }))
        << ::testing::PrintToString(received.albums);
    EXPECT_EQ(received.albums, (std::vector<std::string>{"First", "Third"}));
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
}

TEST(TitleThread, TriesBesideTheProgramThenTheInstalledPlace)
{
    test::CapturedLog log;
    Received received;
    TitleThread thread({}, {"/nonexistent/tolvane-titles.so", TOLVANE_FAKE_TITLES_MODULE}, log, received.sink());
    thread.discFound(discNamed("Found"));
    ASSERT_TRUE(waitFor([&] { return !received.albums.empty(); }));
    EXPECT_EQ(received.albums.front(), "Found");
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
}

TEST(TitleThread, ModuleThatDoesNotLoadIsToldOnceAndGivesNoTitles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string missing = dir.filePath(QStringLiteral("missing/tolvane-titles.so")).toStdString();
    const std::string broken = dir.filePath(QStringLiteral("tolvane-titles.so")).toStdString();
    std::ofstream(broken) << std::string(100, '#') << "\n";  // longer than an ELF header
    struct Row {
        std::vector<std::string> paths;
        std::string named;  // the path the message names
        std::string why;    // dlerror()'s words
    };
    const Row rows[] = {
        {{missing, missing}, missing, "No such file"},
        {{missing, broken}, broken, "invalid ELF header"},
    };
    for (const Row& row : rows) {
        test::CapturedLog log;
        Received received;
        {
            TitleThread thread({}, row.paths, log, received.sink());
            thread.discFound(discNamed("One"));
            thread.discGone();
            thread.discFound(discNamed("Two"));
            ASSERT_TRUE(waitFor([&] { return !log.messages().empty(); }));
        }
        ASSERT_EQ(log.messages().size(), 1u) << row.named;
        const std::string line = log.messages().front();
        EXPECT_NE(line.find("no disc titles"), std::string::npos) << line;
        EXPECT_NE(line.find(row.named), std::string::npos) << line;
        EXPECT_NE(line.find(row.why), std::string::npos) << line;
        EXPECT_TRUE(received.albums.empty());
    }
}

TEST(TitleThread, TheCloseGoesOnWithoutALookupThatIsStuck)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string fifo = dir.filePath(QStringLiteral("fifo")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test::CapturedLog log;
    Received received;
    int writer = -1;  // held open, so that the lookup's read waits for it
    QElapsedTimer closing;
    {
        TitleThread thread({}, {TOLVANE_FAKE_TITLES_MODULE}, log, received.sink());
        thread.discFound(discNamed("stuck:" + fifo));
        // Opens only once the lookup has the FIFO open to read.
        ASSERT_TRUE(waitFor([&] {
            writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0;
        }));
        closing.start();
    }
    EXPECT_LT(closing.elapsed(), TitleThread::kCloseWaitMs + 1000);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages().front().find("did not end"), std::string::npos) << log.messages().front();
    ::close(writer);  // the thread left running ends now
}

TEST(TitleThread, ModulePathsStartBesideTheProgram)
{
    const std::vector<std::string> paths = titleModulePaths("/opt/bin");
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "/opt/bin/tolvane-titles.so");
    EXPECT_TRUE(paths[1].starts_with("/opt/bin/..")) << paths[1];
    EXPECT_TRUE(paths[1].ends_with("/tolvane/tolvane-titles.so")) << paths[1];
}

}  // namespace
}  // namespace tolvane

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
