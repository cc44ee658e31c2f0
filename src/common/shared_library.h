#pragma once

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

// A library opened by its soname when it is first needed rather than linked:
// nothing of it, nor of what it links, is loaded or relocated at exec.
//
// A forwarding file defines the library's functions that the program calls,
// with the header's own signatures, each calling through the pointer found
// here; the callers keep calling the library's API as if it were linked.
// The code that starts using the library calls load() first and reports a
// failure as its own; a forwarded call without a loaded library is a fault
// of the program, and aborts naming the library and the function.
class SharedLibrary {
public:
    // `functions`: every function the forwarding file calls through.
    SharedLibrary(const char* soname, std::initializer_list<const char*> functions)
        : m_soname(soname)
        , m_names(functions)
    {
    }
    ~SharedLibrary() = default;  // kept loaded: pointers into it may still be held
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Opens the library and looks up every function, on the first call from
    // any thread; later calls give the first one's result. False when the
    // library or one of its functions is missing; then error() says why.
    bool load()
    {
        std::call_once(m_once, [this] { open(); });
        return m_loaded.load(std::memory_order_acquire);
    }

    // Whether a load() has succeeded, without loading.
    bool loaded() const { return m_loaded.load(std::memory_order_acquire); }
    const char* soname() const { return m_soname; }
    // dlerror()'s text for a failed load; empty otherwise.
    const std::string& error() const { return m_error; }

    // The function `name`, for a forwarding function to keep and call.
    template <class Function>
    Function function(const char* name) const
    {
        if (!m_loaded.load(std::memory_order_acquire))
            fail(name, "called before the library was loaded");
        for (std::size_t i = 0; i < m_names.size(); ++i)
            if (std::strcmp(m_names[i], name) == 0)
                return reinterpret_cast<Function>(m_functions[i]);
        fail(name, "is not among the functions looked up");
    }

private:
    void open()
    {
        ::dlerror();
        void* handle = ::dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            keepError();
            return;
        }
        std::vector<void*> found;
        for (const char* name : m_names) {
            ::dlerror();
            void* symbol = ::dlsym(handle, name);
            if (!symbol) {
                keepError();
                ::dlclose(handle);
                return;
            }
            found.push_back(symbol);
        }
        m_functions = std::move(found);
        m_loaded.store(true, std::memory_order_release);
    }

    void keepError()
    {
        const char* why = ::dlerror();
        m_error = why ? why : std::string(m_soname) + ": not loaded";
    }

    [[noreturn]] void fail(const char* function, const char* what) const
    {
        std::fprintf(stderr, "%s: %s %s\n", m_soname, function, what);
        std::abort();
    }

    const char* const m_soname;
    const std::vector<const char*> m_names;
    std::vector<void*> m_functions;  // in the order of m_names, once loaded
    std::string m_error;
    std::once_flag m_once;
    std::atomic<bool> m_loaded{false};
};

}  // namespace tolvane
