// q8ctl's manual page, written from its CLI11 application: every command and option with the
// text its --help gives, so that the page changes with them.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace q8::cli {

struct ManPageText {
    std::string name;     // the program's file name
    std::string summary;  // the NAME line's part after the dash
    std::string version;  // shown in the page's footer
    // Sections after the commands, as roff (ENVIRONMENT, FILES, EXAMPLES, SEE ALSO ...).
    std::string closingSections;
};

// The page in roff (man(7)). The application's footer, its exit codes, becomes EXIT STATUS.
std::string ManPage(const CLI::App& app, const ManPageText& text);

}  // namespace q8::cli
