#pragma once

#include <cstdlib>
#include <string>

namespace tolvane {

// The user's locale as the environment names it ("es_AR.UTF-8"): LC_ALL,
// else LC_MESSAGES, else LANG; "C" and "POSIX" name no language.
struct UserLocale {
    std::string language;  // ISO 639-1, "es"; empty: none
    std::string country;   // ISO 3166-1 alpha-2, "AR"; empty: none
};

inline UserLocale userLocaleFromEnvironment()
{
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            name = value;
            break;
        }
    }
    name = name.substr(0, name.find_first_of(".@"));
    UserLocale locale;
    if (name.empty() || name == "C" || name == "POSIX")
        return locale;
    const std::size_t cut = name.find('_');
    locale.language = name.substr(0, cut);
    if (cut != std::string::npos)
        locale.country = name.substr(cut + 1);
    return locale;
}

}  // namespace tolvane
