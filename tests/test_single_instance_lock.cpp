#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Outcome = SingleInstanceLock::Outcome;

class InstanceLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-lock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_places.runtimeDir = (m_root / "run").string();
        m_places.cacheHome = (m_root / "cache").string();
        m_places.home = (m_root / "home").string();
        ASSERT_EQ(::mkdir(m_places.runtimeDir.c_str(), 0700), 0);
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::string runtimeLock() const { return m_places.runtimeDir + "/tolvane.lock"; }
    std::string cacheLock() const { return m_places.cacheHome + "/tolvane/tolvane.lock"; }

    fs::path m_root;
    LockPlaces m_places;
};

// A player in another process: takes the lock, says how that went, and
// holds it until told to end.
class Holder {
public:
    explicit Holder(const LockPlaces& places)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            std::abort();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            auto lock = SingleInstanceLock::acquire(places);
            const char outcome = static_cast<char>(lock.outcome());
            [[maybe_unused]] ssize_t n = ::write(ready[1], &outcome, 1);
            char byte;
            n = ::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char outcome = -1;
        if (::read(ready[0], &outcome, 1) == 1)
            m_outcome = static_cast<Outcome>(outcome);
        ::close(ready[0]);
    }
    ~Holder() { end(); }

    Outcome outcome() const { return m_outcome; }
    void end()
    {
        if (m_pid <= 0)
            return;
        ::close(m_release);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    void kill()
    {
        ::kill(m_pid, SIGKILL);
        end();
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    Outcome m_outcome = Outcome::Failed;
};

TEST_F(InstanceLock, LeftoverContentsNeverBlock)
{
    const std::string planted[] = {"", "garbage\x01\xff", "otherhost:4242\n", "12345\n"};
    for (const std::string& contents : planted) {
        SCOPED_TRACE(contents);
        std::ofstream(runtimeLock(), std::ios::binary | std::ios::trunc) << contents;
        auto lock = SingleInstanceLock::acquire(m_places);
        EXPECT_EQ(lock.outcome(), Outcome::Acquired) << lock.why();
        EXPECT_EQ(lock.path(), runtimeLock());
    }
}

TEST_F(InstanceLock, OnlyALiveHolderEndsTheStart)
{
    Holder first(m_places);
    ASSERT_EQ(first.outcome(), Outcome::Acquired);
    EXPECT_EQ(SingleInstanceLock::acquire(m_places).outcome(), Outcome::HeldByLivePlayer);
    first.end();
    EXPECT_EQ(SingleInstanceLock::acquire(m_places).outcome(), Outcome::Acquired);

    Holder crashed(m_places);
    ASSERT_EQ(crashed.outcome(), Outcome::Acquired);
    EXPECT_EQ(SingleInstanceLock::acquire(m_places).outcome(), Outcome::HeldByLivePlayer);
    crashed.kill();
    EXPECT_EQ(SingleInstanceLock::acquire(m_places).outcome(), Outcome::Acquired);
}

TEST_F(InstanceLock, HeldInTheFallBackDirectoryToo)
{
    m_places.runtimeDir.clear();
    Holder first(m_places);
    ASSERT_EQ(first.outcome(), Outcome::Acquired);
    EXPECT_EQ(SingleInstanceLock::acquire(m_places).outcome(), Outcome::HeldByLivePlayer);
}

TEST_F(InstanceLock, AnUnusableRuntimeDirectoryFallsBackToAPrivateOne)
{
    const std::string other = (m_root / "other").string();
    struct Case {
        const char* name;
        std::string runtimeDir;
        mode_t mode;  // given to `other` first
    };
    const Case cases[] = {
        {"unset", "", 0700},
        {"its parent missing", (m_root / "missing/run").string(), 0700},
        {"relative", "run", 0700},
        {"world-writable", other, 0777},
        {"readable by the group", other, 0750},
        {"a file", (m_root / "file").string(), 0700},
    };
    std::ofstream(m_root / "file") << "x";
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(other.c_str(), c.mode), 0);
        LockPlaces places = m_places;
        places.runtimeDir = c.runtimeDir;
        auto lock = SingleInstanceLock::acquire(places);
        EXPECT_EQ(lock.outcome(), Outcome::Acquired) << lock.why();
        EXPECT_EQ(lock.path(), cacheLock());
        EXPECT_FALSE(fs::exists(c.runtimeDir + "/tolvane.lock"));
        EXPECT_EQ(SingleInstanceLock::acquire(places).outcome(), Outcome::HeldByLivePlayer);
    }
    struct stat st {};
    ASSERT_EQ(::stat((m_places.cacheHome + "/tolvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// The lock stays where the first player took it whatever happens to the
// places afterwards in the ordinary run of a session, and a second player
// finds it there.
TEST_F(InstanceLock, ASecondPlayerFindsTheLockWhereverTheFirstTookIt)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& lockPath)> plant;  // before the first player
        bool inRuntime;                                           // where the lock lands
        std::function<void()> meanwhile;                          // between the two players
    };
    const std::string target = (m_root / "target").string();
    const Case cases[] = {
        {"a runtime directory that is missing is made 0700", [&](const std::string&) { fs::remove_all(m_places.runtimeDir); },
         true, [&] { ::mkdir(m_places.runtimeDir.c_str(), 0700); }},  // Qt makes it as it starts
        {"a directory under the lock's name", [](const std::string& at) { fs::create_directory(at); }, false, [] {}},
        {"a link to a file", [&](const std::string& at) { ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0); }, false, [] {}},
        {"a dangling link", [&](const std::string& at) { ASSERT_EQ(::symlink((m_root / "gone").c_str(), at.c_str()), 0); },
         false, [] {}},
        {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, false, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_places.runtimeDir);
        fs::remove_all(m_places.cacheHome);
        ASSERT_EQ(::mkdir(m_places.runtimeDir.c_str(), 0700), 0);
        std::ofstream(target) << "keep";
        c.plant(runtimeLock());

        auto first = SingleInstanceLock::acquire(m_places);
        EXPECT_EQ(first.outcome(), Outcome::Acquired) << first.why();
        EXPECT_EQ(first.path(), c.inRuntime ? runtimeLock() : cacheLock());
        c.meanwhile();
        EXPECT_EQ(SingleInstanceLock::acquire(m_places).outcome(), Outcome::HeldByLivePlayer);

        struct stat st {};
        ASSERT_EQ(::stat(m_places.runtimeDir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        std::ifstream kept(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep") << "a link was followed";
    }
}

TEST_F(InstanceLock, ARuntimeDirectoryOfAnotherUserIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a directory that another user owns";
    ASSERT_EQ(::chown(m_places.runtimeDir.c_str(), 65534, 65534), 0);
    auto lock = SingleInstanceLock::acquire(m_places);
    EXPECT_EQ(lock.outcome(), Outcome::Acquired) << lock.why();
    EXPECT_EQ(lock.path(), cacheLock());
}

TEST_F(InstanceLock, FallsBackUnderHomeAndPutsItsOwnDirectoryRight)
{
    m_places.runtimeDir.clear();
    m_places.cacheHome.clear();
    ASSERT_EQ(::mkdir(m_places.home.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((m_places.home + "/.cache").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((m_places.home + "/.cache/tolvane").c_str(), 0755), 0);
    auto lock = SingleInstanceLock::acquire(m_places);
    EXPECT_EQ(lock.outcome(), Outcome::Acquired) << lock.why();
    EXPECT_EQ(lock.path(), m_places.home + "/.cache/tolvane/tolvane.lock");
    struct stat st {};
    ASSERT_EQ(::stat((m_places.home + "/.cache/tolvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(InstanceLock, FailsWithAReasonWhenNoPrivatePlaceExists)
{
    struct Case {
        const char* name;
        LockPlaces places;
        std::string why;
    };
    const std::string file = (m_root / "file").string();
    std::ofstream(file) << "x";
    const Case cases[] = {
        {"nothing set", {"", "", ""},
         "no private place for the instance lock: runtime directory not set; "
         "neither the runtime directory nor a home directory can be used"},
        {"cache is a file", {"", file, ""},
         "no private place for the instance lock: runtime directory not set; " + std::string(file) +
             "/tolvane: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lock = SingleInstanceLock::acquire(c.places);
        EXPECT_EQ(lock.outcome(), Outcome::Failed);
        EXPECT_EQ(lock.why(), c.why);
    }
}

}  // namespace
}  // namespace tolvane
