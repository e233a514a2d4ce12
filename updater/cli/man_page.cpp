/*
 * Walks a CLI11 application and writes its commands, options and descriptions as a roff page,
 * section by section into one stream. ManPage sets the order of the sections; Options serves the
 * program and each command alike, and OptionHeading gives an option the same form in the lists and
 * in a command's usage line. Descriptions pass through Roff or Paragraph, so that their characters
 * are not taken for roff markup. Options and commands with an empty help group are left out
 * throughout.
 */
#include "cli/man_page.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <sstream>

namespace q8::cli {

namespace {

// Text as roff reads it literally: backslashes escaped, a dash that starts a word (an option
// name) a minus sign rather than a hyphen, and no line taken for a request.
std::string Roff(const std::string& text) {
    std::string out;
    // Stays true across leading dashes, so both dashes of --all-ports become minus signs while the
    // one inside the name stays a hyphen.
    bool wordStart = true;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && wordStart) {
            out += "\\-";
        } else {
            out += c;
        }
        // The zero-width \& keeps a following line that starts with a dot or an apostrophe from
        // being read as a request; the one put before the whole text does this for its first line.
        if (c == '\n') out += "\\&";
        wordStart =
            c == ' ' || c == '\n' || c == '(' || c == '\'' || c == '"' || (c == '-' && wordStart);
    }
    return "\\&" + out;
}

// Running text: the application's line breaks are there for a terminal's width.
std::string Paragraph(std::string text) {
    // Has to come before Roff, which would put its \& after each line break.
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return Roff(text);
}

std::string OptionHeading(const CLI::Option& option) {
    std::string heading;
    if (option.nonpositional()) {
        for (const std::string& name : option.get_snames()) {
            heading += (heading.empty() ? "" : ", ") + std::string("\\fB\\-") + name + "\\fR";
        }
        for (const std::string& name : option.get_lnames()) {
            heading +=
                (heading.empty() ? "" : ", ") + std::string("\\fB\\-\\-") + Roff(name) + "\\fR";
        }
        // Flags expect no value and so show no type. An option that takes a list ends in "...",
        // while a --port limited to one value does not.
        if (option.get_items_expected_min() > 0) {
            heading += " \\fI" + Roff(option.get_type_name()) + "\\fR";
            if (option.get_items_expected_max() > 1) heading += " ...";  // may be repeated
        }
    } else {
        heading = "\\fI" + Roff(option.get_name(true)) + "\\fR";
        if (!option.get_required()) heading = "[" + heading + "]";
    }
    if (option.get_required() && option.nonpositional()) heading += " (required)";
    return heading;
}

// The options a man page shows: those with a help group (the others are hidden).
void Options(std::ostringstream& page, const CLI::App& app) {
    for (const CLI::Option* option :
         app.get_options([](const CLI::Option* o) { return !o->get_group().empty(); })) {
        page << ".TP\n" << OptionHeading(*option) << '\n';
        page << Paragraph(option->get_description()) << '\n';
    }
}

std::string Upper(std::string text) {
    // The cast matters where char is signed: toupper is undefined for negative values other than
    // EOF.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<const CLI::App*> Commands(const CLI::App& app) {
    // The overload with a filter goes over the commands defined; the one without returns those the
    // command line used. Only one level is listed, so commands nested deeper do not appear.
    return app.get_subcommands([](const CLI::App* c) { return !c->get_group().empty(); });
}

std::string Synopsis(const CLI::App& app, const std::string& name) {
    std::string synopsis = ".B " + name + "\n[\\fIOPTIONS\\fR]";
    if (!Commands(app).empty()) synopsis += " \\fICOMMAND\\fR [\\fICOMMAND OPTIONS\\fR]";
    return synopsis + '\n';
}

void CommandSection(std::ostringstream& page, const std::string& program, const CLI::App& command,
                    const std::string& inheritedFooter) {
    std::string usage =
        "\\fB" + program + ' ' + Roff(command.get_name()) + "\\fR [\\fIOPTIONS\\fR]";
    // Positional arguments are added to the usage line in the order they are defined, with
    // brackets around the optional ones; Options below lists them again with their descriptions.
    for (const CLI::Option* option : command.get_options(
             [](const CLI::Option* o) { return !o->nonpositional() && !o->get_group().empty(); })) {
        usage += ' ' + OptionHeading(*option);
    }
    page << ".SS \"" << command.get_name() << "\"\n";
    page << ".PP\n" << usage << "\n.br\n" << Paragraph(command.get_description()) << '\n';
    Options(page, command);
    const std::string footer = command.get_footer();
    // CLI11 copies the parent's footer into a new subcommand. Without the comparison the exit
    // codes would be repeated under every command that sets no footer of its own.
    if (!footer.empty() && footer != inheritedFooter) {
        page << ".PP\n" << Paragraph(footer) << '\n';
    }
}

}  // namespace

std::string ManPage(const CLI::App& app, const ManPageText& text) {
    std::ostringstream page;
    // The date field is left empty, so the page depends only on the application and the text
    // passed in.
    page << ".TH " << Upper(text.name) << " 1 \"\" \"" << text.name << ' ' << text.version
         << "\" \"User Commands\"\n";
    page << ".SH NAME\n" << text.name << " \\- " << Roff(text.summary) << '\n';
    page << ".SH SYNOPSIS\n" << Synopsis(app, text.name);
    page << ".SH DESCRIPTION\n" << Paragraph(app.get_description()) << '\n';
    page << ".SH OPTIONS\n";
    Options(page, app);
    const std::vector<const CLI::App*> commands = Commands(app);
    if (!commands.empty()) {
        page << ".SH COMMANDS\n";
        for (const CLI::App* command : commands)
            CommandSection(page, text.name, *command, app.get_footer());
    }
    if (!app.get_footer().empty()) {
        // Laid out as a table already: kept as it is.
        page << ".SH \"EXIT STATUS\"\n.nf\n" << Roff(app.get_footer()) << "\n.fi\n";
    }
    // Written without escaping, since it is roff already. What comes before ends with a line
    // break, so the text may start with a request.
    page << text.closingSections;
    return page.str();
}

}  // namespace q8::cli
