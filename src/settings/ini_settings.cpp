#include "settings/ini_settings.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

// The file as lines, each as it stands without its '\n', and what each is:
// the INI format as the profile reader the settings come from reads it.
// Names match without regard to case; a line that is none of a section, a
// key and a comment is kept and ignored. The reader and the save share it,
// so a save finds every key where the reader found it.
struct IniText {
    enum class Kind { Other, Section, Key };
    struct Line {
        std::string text;  // a '\r' before the '\n' included
        Kind kind = Kind::Other;
        std::string name;  // the section's or the key's, lower case
        std::size_t valueAt = 0;  // Key: where the value starts in `text`
    };
    std::vector<Line> lines;
    bool endsWithNewline = false;

    static IniText parse(std::string_view text);
    std::string joined() const;
    // The range of lines of the first section named `name`: its header
    // and the lines before the next section; npos when there is none.
    std::pair<std::size_t, std::size_t> firstSection(std::string_view name) const;
};

IniText IniText::parse(std::string_view text)
{
    IniText ini;
    while (!text.empty()) {
        const auto end = text.find('\n');
        Line line;
        line.text = std::string(text.substr(0, end));
        if (end == std::string_view::npos) {
            text = {};
        } else {
            text.remove_prefix(end + 1);
            ini.endsWithNewline = text.empty();
        }
        std::string_view content = line.text;
        if (ini.lines.empty() && content.starts_with("\xEF\xBB\xBF"))
            content.remove_prefix(3);  // a byte-order mark
        if (content.ends_with('\r'))
            content.remove_suffix(1);
        content = trimmed(content);
        if (content.starts_with('[')) {
            if (const auto close = content.find(']'); close != std::string_view::npos) {
                line.kind = Kind::Section;
                line.name = lowerCase(trimmed(content.substr(1, close - 1)));
            }
        } else if (!content.empty() && content.front() != ';' && content.front() != '#') {
            const auto equals = content.find('=');
            if (equals != std::string_view::npos && !trimmed(content.substr(0, equals)).empty()) {
                line.kind = Kind::Key;
                line.name = lowerCase(trimmed(content.substr(0, equals)));
                const std::size_t contentAt = static_cast<std::size_t>(content.data() - line.text.data());
                std::size_t at = contentAt + equals + 1;
                while (at < line.text.size() && (line.text[at] == ' ' || line.text[at] == '\t'))
                    ++at;
                line.valueAt = at;
            }
        }
        ini.lines.push_back(std::move(line));
    }
    return ini;
}

std::string IniText::joined() const
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i].text;
        if (i + 1 < lines.size() || endsWithNewline)
            text += '\n';
    }
    return text;
}

std::pair<std::size_t, std::size_t> IniText::firstSection(std::string_view name) const
{
    std::size_t begin = std::string::npos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Kind::Section)
            continue;
        if (begin != std::string::npos)
            return {begin, i};
        if (lines[i].name == name)
            begin = i;
    }
    return {begin, lines.size()};
}

// A key's value as the reader takes it: the rest of the line, trimmed.
std::string valueOf(const IniText::Line& line)
{
    std::string_view value = std::string_view(line.text).substr(line.valueAt);
    if (value.ends_with('\r'))
        value.remove_suffix(1);
    return std::string(trimmed(value));
}

// The keys of the first "init" section, each as its first copy gives it: the
// profile reader reads the first copy of a key and never sees a repeated
// section.
std::map<std::string, std::string> valuesIn(const IniText& ini)
{
    std::map<std::string, std::string> values;
    const auto [begin, end] = ini.firstSection(kSection);
    for (std::size_t i = begin == std::string::npos ? end : begin + 1; i < end; ++i)
        if (ini.lines[i].kind == IniText::Kind::Key)
            values.emplace(ini.lines[i].name, valueOf(ini.lines[i]));
    return values;
}

// The file as it is now with our keys written into it: each into the line
// the reader takes it from, a key the file lacks at the end of the section
// (the section at the end of the file when it has none), and the later
// copies of the section, which no reader sees, left out. Every other byte
// stays as it was.
std::string withKeysWritten(std::string_view current, const std::vector<std::pair<std::string, std::string>>& written)
{
    IniText ini = IniText::parse(current);
    auto [begin, end] = ini.firstSection(kSection);
    // Later copies of the section go, from the back.
    for (std::size_t i = ini.lines.size(); i-- > end;) {
        if (ini.lines[i].kind != IniText::Kind::Section || ini.lines[i].name != kSection)
            continue;
        std::size_t stop = i + 1;
        while (stop < ini.lines.size() && ini.lines[stop].kind != IniText::Kind::Section)
            ++stop;
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(i),
                        ini.lines.begin() + static_cast<std::ptrdiff_t>(stop));
    }
    if (begin == std::string::npos) {
        ini.lines.push_back({.text = "[init]", .kind = IniText::Kind::Section, .name = std::string(kSection)});
        ini.endsWithNewline = true;
        begin = ini.lines.size() - 1;
        end = ini.lines.size();
    }
    const bool crlf = ini.lines[begin].text.ends_with('\r');
    std::size_t insertAt = begin + 1;  // after the section's last key
    for (std::size_t i = begin + 1; i < end; ++i)
        if (ini.lines[i].kind == IniText::Kind::Key)
            insertAt = i + 1;
    for (const auto& [key, value] : written) {
        const std::string name = lowerCase(key);
        bool found = false;
        for (std::size_t i = begin + 1; i < end && !found; ++i) {
            IniText::Line& line = ini.lines[i];
            if (line.kind != IniText::Kind::Key || line.name != name)
                continue;
            const bool cr = line.text.ends_with('\r');
            line.text = line.text.substr(0, line.valueAt) + value + (cr ? "\r" : "");
            found = true;
        }
        if (found)
            continue;
        IniText::Line line{.text = key + "=" + value + (crlf ? "\r" : ""), .kind = IniText::Kind::Key, .name = name};
        line.valueAt = key.size() + 1;
        if (insertAt == ini.lines.size() && !ini.endsWithNewline) {
            if (crlf && !ini.lines.back().text.ends_with('\r'))
                ini.lines.back().text += '\r';  // the last line's end, in the file's own kind
            ini.endsWithNewline = true;
        }
        ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
        ++insertAt;
        ++end;
    }
    return ini.joined();
}

enum class FileRead { Read, Missing, NotRegular, Failed };

// The whole file when it is a regular one. Opened without waiting, so that
// a FIFO or a device at the path cannot stall the player; errno says why
// for Failed.
FileRead readRegularFile(const std::string& path, std::string& text)
{
    text.clear();
    // A device is not even opened: that alone may do something.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return FileRead::NotRegular;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileRead::NotRegular;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return FileRead::Failed;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return FileRead::Read;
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
    std::map<std::string, std::string> values;                 // by lower-case name, as read and written since
    std::vector<std::pair<std::string, std::string>> written;  // name as written, value; in the order first written
};

IniSettings::IniSettings(std::string path, Log& log)
    : m_path(std::move(path))
    , m_log(log)
    , m(std::make_unique<Data>())
{
    std::string text;
    switch (readRegularFile(m_path, text)) {
    case FileRead::Read:
        m->values = valuesIn(IniText::parse(text));
        break;
    case FileRead::Missing:
        break;  // a first run: every key has its default
    case FileRead::NotRegular:
        m_log.message("the settings file " + m_path + " is not a regular file; using the defaults");
        break;
    case FileRead::Failed: {
        const std::string why = std::strerror(errno);
        m_log.message("cannot read the settings file " + m_path + ": " + why + "; using the defaults");
        break;
    }
    }
}

IniSettings::~IniSettings() noexcept = default;

std::int32_t IniSettings::readInt(std::string_view key, std::int32_t fallback)
{
    const auto stored = m->values.find(lowerCase(key));
    if (stored == m->values.end())
        return fallback;
    std::string_view text = stored->second;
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
    const std::string name = lowerCase(key);
    m->values[name] = std::string(value);
    for (auto& [writtenKey, writtenValue] : m->written) {
        if (lowerCase(writtenKey) == name) {
            writtenValue = value;
            return;
        }
    }
    m->written.emplace_back(key, value);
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

    // The file as it is now, which the user may have edited since the start:
    // only our keys change.
    std::string current;
    const FileRead read = readRegularFile(target, current);
    if (read == FileRead::Failed) {
        const std::string why = std::strerror(errno);
        return fail("cannot read it: " + why);
    }
    const std::string text = withKeysWritten(current, m->written);

    std::string temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail(std::strerror(errno));
    // Keep the mode of the file being replaced; a new one gets the usual 0644.
    struct stat st {};
    const mode_t mode = read == FileRead::Read && ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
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
