#include "app/x11_display.h"

#include "common/shared_library.h"

#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

namespace {

// libxcb's own ABI, without its headers: the connection is opaque here.
struct Connection;
using Connect = Connection* (*)(const char* display, int* screen);
using ConnectionError = int (*)(Connection*);
using Disconnect = void (*)(Connection*);

SharedLibrary& xcb()
{
    static SharedLibrary library("libxcb.so.1", {"xcb_connect", "xcb_connection_has_error", "xcb_disconnect"});
    return library;
}

// xcb_connection_has_error()'s codes (XCB_CONN_ERROR and after).
std::string describe(int code)
{
    switch (code) {
    case 1: return "no X server answers there";
    case 3: return "out of memory";
    case 5: return "not a display name";
    case 6: return "the X server has no such screen";
    default: return "the connection failed (libxcb error " + std::to_string(code) + ")";
    }
}

// What `write` writes to stderr while it runs, which goes nowhere else. A
// pipe holds the few lines expected without blocking the writer.
template <class Write>
std::string stderrOf(Write write)
{
    int pipe[2];
    const int saved = ::dup(STDERR_FILENO);
    if (saved < 0 || ::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (saved >= 0)
            ::close(saved);
        write();
        return {};
    }
    ::dup2(pipe[1], STDERR_FILENO);
    ::close(pipe[1]);
    write();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    return text;
}

// The server's reason as one line: its line breaks and trailing blanks go.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    const auto end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

}  // namespace

std::string x11DisplayFailure(const std::string& name)
{
    SharedLibrary& library = xcb();
    if (!library.load())
        return library.error();
    int code = 0;
    const std::string reason = oneLine(stderrOf([&] {
        Connection* connection = library.function<Connect>("xcb_connect")(name.c_str(), nullptr);
        // A failed connection is an object all the same, to be given back.
        code = library.function<ConnectionError>("xcb_connection_has_error")(connection);
        library.function<Disconnect>("xcb_disconnect")(connection);
    }));
    if (code == 0)
        return {};
    return reason.empty() ? describe(code) : "the X server refused: " + reason;
}

}  // namespace tolvane
