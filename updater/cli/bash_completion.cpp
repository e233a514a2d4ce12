/*
 * Turns the options and subcommands declared on a CLI11 app into the text of a bash completion
 * script, so the offered words follow the parser's own definitions. The names are gathered when
 * the script is generated and written into it as fixed lists, so a script generated earlier does
 * not pick up later changes to the options. At completion time the generated function first looks
 * for a command among the words already typed, then selects that command's option lists, and last
 * decides whether to offer options, commands or file names.
 */
#include "cli/bash_completion.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <sstream>
#include <vector>

namespace q8::cli {

namespace {

struct OptionWords {
    std::string all;     // every option name
    std::string valued;  // the names of options that take a value
};

// Skips an empty side so that no stray space gets in: "" and "-h" give "-h", then "--help" gives
// "-h --help".
std::string Joined(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + ' ' + b;
}

// The shown options of app; without its help option when the words follow a command, which has
// its own.
OptionWords WordsOf(const CLI::App& app, bool withHelp) {
    OptionWords words;
    const CLI::Option* help = app.get_help_ptr();
    // An empty group is how CLI11 hides an option from the help, so hidden ones stay out here too.
    // If the app has no help option, help is null and excludes nothing.
    for (const CLI::Option* option : app.get_options([&](const CLI::Option* o) {
             return o->nonpositional() && !o->get_group().empty() && (withHelp || o != help);
         })) {
        std::vector<std::string> names;
        // CLI11 keeps the names without their dashes.
        for (const std::string& s : option->get_snames()) names.push_back("-" + s);
        for (const std::string& l : option->get_lnames()) names.push_back("--" + l);
        for (const std::string& name : names) {
            words.all = Joined(words.all, name);
            // Flags expect no items, and an option whose value may be left out has a minimum of 0
            // too, so neither makes the next word a value.
            if (option->get_items_expected_min() > 0) words.valued = Joined(words.valued, name);
        }
    }
    return words;
}

// A bash function name for the program: letters, digits and underscores.
std::string FunctionName(const std::string& name) {
    std::string function = "_";
    for (const char c : name) {
        // The cast matters because isalnum is undefined for negative char values. "my-tool"
        // becomes "_my_tool".
        function += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
    }
    return function;
}

}  // namespace

std::string BashCompletion(const CLI::App& app, const std::string& name) {
    const std::vector<const CLI::App*> commands =
        app.get_subcommands([](const CLI::App* c) { return !c->get_group().empty(); });
    const OptionWords programWords = WordsOf(app, true);
    const OptionWords followingWords = WordsOf(app, false);
    std::string commandNames;
    std::string commandPattern;  // for a case statement: ports|scan|...
    for (const CLI::App* command : commands) {
        commandNames = Joined(commandNames, command->get_name());
        commandPattern += (commandPattern.empty() ? "" : "|") + command->get_name();
    }

    const std::string function = FunctionName(name);
    std::ostringstream script;
    script << "# bash completion for " << name << ", written by " << name
           << " --generate-completion bash\n"
           << function << "() {\n"
           << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           << "    local command='' i options valued\n";
    // Without commands the pattern would be empty, which bash rejects as a syntax error. The loop
    // stops before the word at the cursor, so a command still being typed does not count yet.
    if (!commands.empty()) {
        script << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
               << "        case ${COMP_WORDS[i]} in\n"
               << "            " << commandPattern << ") command=${COMP_WORDS[i]}; break ;;\n"
               << "        esac\n"
               << "    done\n";
    }
    script << "    case $command in\n"
           << "        '') options='" << programWords.all << "' valued='" << programWords.valued
           << "' ;;\n";
    for (const CLI::App* command : commands) {
        // The program's own options may follow a command.
        const OptionWords words = WordsOf(*command, true);
        script << "        " << command->get_name() << ") options='"
               << Joined(words.all, followingWords.all) << "' valued='"
               << Joined(words.valued, followingWords.valued) << "' ;;\n";
    }
    // The order of the branches matters: a word after a value-taking option is completed as a file
    // name before anything else is tried. The spaces around both sides make the match whole-word,
    // so "--port" is not found inside "--ports".
    script << "    esac\n"
           << "    if [[ $prev == -* && \" $valued \" == *\" $prev \"* ]]; then\n"
           << "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           << "    elif [[ $cur == -* ]]; then\n"
           << "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           << "    elif [[ -z $command ]]; then\n"
           << "        COMPREPLY=($(compgen -W '" << commandNames << "' -- \"$cur\"))\n"
           << "    else\n"
           << "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           << "    fi\n"
           << "}\n"
           << "complete -o filenames -F " << function << ' ' << name << '\n';
    return script.str();
}

}  // namespace q8::cli
