#include "settings/ini_settings.h"

// Names and values are kept as UTF-8 bytes: the plain char form needs no
// conversion library, and the template is instantiated here rather than
// taken from the packaged library, which drags in ICU.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

constexpr const char* kSection = "init";
constexpr std::string_view kFileName = "tolvane.ini";

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string joinPath(std::string_view dir, std::string_view name)
{
    std::string path(dir);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The settings directory of a first run, and the config directory above it
// when that is missing too; never more, so a missing home stays missing.
bool makeDirectories(const std::string& dir, int levels = 2)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::string parent = directoryOf(dir);
    if (levels <= 1 || parent == dir) {
        if (::stat(parent.c_str(), &st) != 0)
            return false;
    } else if (!makeDirectories(parent, levels - 1)) {
        return false;
    }
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// A file edited by hand may hold a key or a whole section twice. The
// profile reader the format comes from reads the first copy and never sees
// a repeated section; the INI library would take the last key and merge the
// sections. So the later copies are left out before it parses, and a save
// writes one of each.
std::string firstCopiesOnly(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    std::set<std::string> sections;
    std::set<std::string> keys;  // of the section being read
    bool skipping = false;       // inside a section seen before
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(line.size());
        const std::string_view content = trimmed(line.substr(0, line.find_first_of("\r\n")));
        if (content.starts_with('[')) {
            const auto close = content.find(']');
            const std::string name = lowerCase(trimmed(content.substr(1, close == std::string_view::npos ? content.npos : close - 1)));
            skipping = !sections.insert(name).second;
            keys.clear();
        } else if (!skipping && !content.empty() && content.front() != ';' && content.front() != '#') {
            if (const auto equals = content.find('='); equals != std::string_view::npos
                && !keys.insert(lowerCase(trimmed(content.substr(0, equals)))).second)
                continue;
        }
        if (!skipping)
            kept += line;
    }
    return kept;
}

// The whole file, or nothing with errno set.
std::optional<std::string> readWholeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace

std::string settingsFilePath(std::string_view programDir, std::string_view xdgConfigHome, std::string_view home)
{
    if (!programDir.empty()) {
        std::string portable = joinPath(programDir, kFileName);
        if (isRegularFile(portable))
            return portable;
    }
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    std::string config = !xdgConfigHome.empty() && xdgConfigHome.front() == '/'
                             ? std::string(xdgConfigHome)
                             : joinPath(home.empty() ? "." : home, ".config");
    return joinPath(joinPath(config, "tolvane"), kFileName);
}

struct IniSettings::Data {
    // CSimpleIniA matches names without regard to case (CSimpleIniCaseA would not).
    CSimpleIniA ini{/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false};
    Data() { ini.SetSpaces(false); }
};

IniSettings::IniSettings(std::string path, Log& log)
    : m_path(std::move(path))
    , m_log(log)
    , m(std::make_unique<Data>())
{
    // Only a regular file is read, so a FIFO or a device at the path cannot
    // stall the start.
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0)
        return;  // a first run: every key has its default
    if (!S_ISREG(st.st_mode)) {
        m_log.message("the settings file " + m_path + " is not a regular file; using the defaults");
        return;
    }
    const std::optional<std::string> text = readWholeFile(m_path);
    if (!text || m->ini.LoadData(firstCopiesOnly(*text)) < 0)
        m_log.message("cannot read the settings file " + m_path + ": " + std::strerror(text ? EINVAL : errno)
                      + "; using the defaults");
}

IniSettings::~IniSettings() noexcept = default;

std::int32_t IniSettings::readInt(std::string_view key, std::int32_t fallback)
{
    const char* stored = m->ini.GetValue(kSection, std::string(key).c_str(), nullptr);
    if (!stored)
        return fallback;
    std::string_view text = trimmed(stored);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return fallback;
    return value;
}

void IniSettings::writeString(std::string_view key, std::string_view value)
{
    m->ini.SetValue(kSection, std::string(key).c_str(), std::string(value).c_str());
}

bool IniSettings::save()
{
    auto fail = [this](const std::string& what) {
        m_log.message("cannot save the settings to " + m_path + ": " + what);
        return false;
    };

    // Save through a symlink (a dotfiles checkout) to the file it names, so
    // the rename below does not replace the link.
    std::string target = m_path;
    if (char* real = ::realpath(m_path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    const std::string dir = directoryOf(target);
    if (!makeDirectories(dir))
        return fail(std::string("cannot create ") + dir + ": " + std::strerror(errno));

    std::string text;
    if (m->ini.Save(text) < 0)
        return fail("cannot format the settings");

    std::string temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail(std::strerror(errno));
    // Keep the mode of the file being replaced; a new one gets the usual 0644.
    struct stat st {};
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        return fail(std::strerror(written ? errno : writeErrno));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int renameErrno = errno;
        ::unlink(temp.c_str());
        return fail(std::strerror(renameErrno));
    }
    // The rename is only durable once the directory entry is.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace tolvane
