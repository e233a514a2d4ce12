// q8ctl: the updater's operations for scripts, production lines and remote shells. The same
// core as the window, with a terminal for its view; Qt Core only, so it runs without a display.
//
// Arguments are parsed with CLI11: git-style subcommands with their own typed options and
// generated help, which QCommandLineParser does not offer.
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/bash_completion.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/man_page.h"
#include "cli/q8ctl_manual.h"
#include "cli/terminal_view.h"
#include "update/version_report.h"

namespace {

using namespace q8::cli;

// Prints the parser's message to standard error, so that standard output carries nothing but
// results, and returns the exit code for main to pass on.
int UsageError(const CLI::Error& error, const CLI::App& app) {
    std::cerr << "q8ctl: " << error.what() << "\n";
    std::cerr << "Run '" << app.get_name() << " --help' for the commands and their options.\n";
    return kUsage;
}

// `q8ctl --generate-man` and `q8ctl --generate-completion bash`: the build writes the manual page
// and the completion script with these, from the commands and options as they are. Not options
// of the application, so that neither shows itself in the help, the page or the completion.
std::optional<std::string> GeneratedReference(int argc, char** argv, const CLI::App& app) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The whole argument list is compared, so one word more or less is no match.
    // `--generate-completion zsh`, for example, yields nullopt, and main goes on to the ordinary
    // parse, which knows no such option.
    if (args == std::vector<std::string>{"--generate-man"}) {
        return ManPage(app, Q8ctlManualText());
    }
    if (args == std::vector<std::string>{"--generate-completion", "bash"}) {
        return BashCompletion(app, app.get_name());
    }
    return std::nullopt;
}

// A device on a long line or with a slow start may need longer than a minute to answer after its
// restart; a test line far less.
void AddRestartWaitOption(CLI::App& command, std::chrono::seconds& wait) {
    // The callback turns the whole number into std::chrono::seconds. It holds a reference to wait
    // and runs during app.parse, so the target must live until then; both callers pass a field of
    // an options struct in main. The range is checked before the callback runs: 0 or 3601 is a
    // usage error. Without the option the callback does not run and wait keeps the value it was
    // initialised with.
    command
        .add_option_function<int>(
            "--restart-wait", [&wait](const int& seconds) { wait = std::chrono::seconds(seconds); },
            "seconds to look for the device after its restart before giving up, 1-3600 "
            "(default 60)")
        ->check(CLI::Range(1, 3600));
}

// The keys an image must be signed by, besides the trust key folders'.
void AddTrustKeyOption(CLI::App& command, std::vector<std::string>& keys) {
    // Shared by update, resume and image info. The vector collects one path for each use of the
    // option, so `--trust-key a.pem --trust-key b.pem` gives two entries.
    command
        .add_option("--trust-key", keys,
                    "a PEM Ed25519 public key trusted to sign images, besides those in "
                    "/etc/q8/trusted-keys and $XDG_CONFIG_HOME/q8/trusted-keys (repeatable)")
        ->allow_extra_args(false);  // one file each: a positional after it stays one
}

// Who must have signed the image, and the way past it.
void AddSignatureOptions(CLI::App& command, std::vector<std::string>& keys, bool& allowUnsigned) {
    // The key option is a function of its own because image info needs it without
    // --allow-unsigned: that command flashes nothing.
    AddTrustKeyOption(command, keys);
    command.add_flag("--allow-unsigned", allowUnsigned,
                     "flash an image without a trusted signature although a trusted key is "
                     "configured (logged and written into the record)");
}

// What an image must pass before anything is sent, and the two ways past it.
void AddImageCheckOptions(CLI::App& command, bool& raw, bool& force, const char* forceFlashes) {
    command.add_flag("--raw", raw,
                     "flash an image without a checked Q8 header (a raw 32768-byte file, or a "
                     "format-1 header) after a warning: its device type and version (or its "
                     "content) are not checked");
    // The caller supplies the end of the sentence because the flag covers different cases: for
    // update an older image or the same version, for resume only an older one.
    command.add_flag("--force", force, std::string("flash ") + forceFlashes);
}

}  // namespace

// Declares the whole command tree, parses, then runs the one command that was named. The options
// are bound by reference to local variables that app.parse fills in, so those variables must stay
// in main's own scope until the dispatch at the end has read them.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("q8ctl"));

    CLI::App app{
        "q8ctl: finds Q8 devices on serial ports, shows and changes their settings, backs them\n"
        "up and restores them, and updates their firmware.\n"
        "Log lines go to standard error with time stamps, results to standard output.",
        "q8ctl"};
    // The footer and the fallthrough setting are copied into a command when it is added, so both
    // have to be set before the first add_subcommand.
    app.footer(kExitCodeHelp);
    // Exactly one command per call; the chain of parsed() tests at the end relies on this.
    app.require_subcommand(1);
    // Lets a command pass options it does not know up to the application, so `q8ctl scan -q` works
    // as well as `q8ctl -q scan`.
    app.fallthrough();

    TerminalView::Options view;
    app.add_flag("-q,--quiet", view.quiet, "no log lines, only results and errors");
    app.add_flag("-y,--yes", view.yes, "answer yes to every question (needed without a terminal)");
    // Registered so that the parser throws CallForVersion. The handler below prints the version
    // lines itself and does not use the text given here.
    app.set_version_flag("--version", std::string(),
                         "print the version and git revision, the built-in firmware's version "
                         "and the device library files loaded, then exit");

    auto* ports = app.add_subcommand(
        "ports", "the COM map: number, device, stable name, and whether it can be opened now");
    bool portsJson = false;
    ports->add_flag("--json", portsJson,
                    "JSON lines: one \"port\" object per port, then a \"result\" object");

    LinkOptions scanLink;
    bool scanJson = false;
    auto* scan = app.add_subcommand(
        "scan",
        "look for a device and print what answered; with --all-ports every port is probed at "
        "once (one worker process per port) and every device found is printed, in port order");
    AddLinkOptions(*scan, scanLink, true);
    scan->add_flag("--json", scanJson,
                   "JSON lines: one \"device\" object per device found, then a \"result\" "
                   "object");

    // 0 stands for "not given"; it cannot be typed, since the check accepts positive numbers only.
    // The value is passed to RunParallelScan alone, so it has no effect without --all-ports.
    int scanJobs = 0;
    scan->add_option("--jobs", scanJobs,
                     "with --all-ports: at most this many ports probed at once (default: every "
                     "port, at most 32)")
        ->check(CLI::PositiveNumber);

    LinkOptions infoLink;
    bool infoJson = false;
    auto* info = app.add_subcommand("info", "identity, link settings and configuration");
    AddLinkOptions(*info, infoLink, false);
    info->add_flag("--json", infoJson,
                   "JSON lines: one \"info\" object with the same values, then a \"result\" "
                   "object");

    LinkOptions watchLink;
    WatchOptions watchOptions;
    auto* watch = app.add_subcommand("watch", "live angles and temperature until Ctrl+C");
    AddLinkOptions(*watch, watchLink, false);
    // The lower bound is one reading in 10 seconds, the upper one reading in 10 milliseconds. Zero
    // and negative rates end as a usage error before the command runs.
    watch->add_option("--rate", watchOptions.rate, "readings per second (default 10)")
        ->check(CLI::Range(0.1, 100.0));
    watch->add_option("--count", watchOptions.count, "stop after this many readings")
        ->check(CLI::PositiveNumber);
    // The pointer is kept so that --json can be declared as excluding this flag; giving both is a
    // parse error, in whichever order they come.
    auto* watchCsv =
        watch->add_flag("--csv", watchOptions.csv, "comma-separated values with a header line");
    watch
        ->add_flag("--json", watchOptions.json,
                   "JSON lines: one \"reading\" object per reading, then a \"result\" object")
        ->excludes(watchCsv);

    LinkOptions setLink;
    std::string setting;
    std::string setValue;
    auto* set = app.add_subcommand(
        "set", "change a communication setting of the device: baud, parity, protocol, address");
    // Positional arguments are filled in the order they are added, so SETTING has to come before
    // VALUE: `q8ctl set baud 9600`.
    set->add_option("SETTING", setting, "baud, parity, protocol or address")
        ->required()
        ->check(CLI::IsMember({"baud", "parity", "protocol", "address"}));
    // No check here, because which values are valid depends on SETTING. The text goes to RunSet as
    // typed.
    set->add_option("VALUE", setValue,
                    "baud: 115200, 57600, 38400, 19200, 9600; parity: none, odd, even, mark, "
                    "space; protocol: standard, modbus; address: 1-100 or 127 (Standard), 1-247 "
                    "(Modbus)")
        ->required();
    AddLinkOptions(*set, setLink, false);
    bool setJson = false;
    set->add_flag("--json", setJson,
                  "JSON lines: one \"set\" object with the link the device answers at, then a "
                  "\"result\" object");

    LinkOptions diagnoseLink;
    auto* diagnose = app.add_subcommand(
        "diagnose",
        "why no device is found: a verdict in plain words per port (no such device, no "
        "permission, busy, silent, bytes but no valid frame, a device answers)");
    AddLinkOptions(*diagnose, diagnoseLink, true);
    bool diagnoseJson = false;
    diagnose->add_flag("--json", diagnoseJson,
                       "JSON lines: one \"port\" object per port with its verdict, then a "
                       "\"result\" object");

    LinkOptions backupLink;
    std::string backupOut;
    auto* backup = app.add_subcommand(
        "backup",
        "save identity, link settings, configuration and the nine calibration tables "
        "to a JSON file");
    backup->add_option("--out", backupOut, "the backup file to write")->required();
    AddLinkOptions(*backup, backupLink, false);
    bool backupJson = false;
    backup->add_flag("--json", backupJson,
                     "JSON events as for update; the \"result\" names the \"file\"");

    LinkOptions restoreLink;
    std::string restoreFile;
    bool restoreForce = false;
    auto* restore =
        app.add_subcommand("restore",
                           "write a backup back into the device, read everything back and compare "
                           "(exit 6 on a difference)");
    restore->add_option("FILE", restoreFile, "a file written by 'q8ctl backup'")->required();
    // Not taken from AddImageCheckOptions, because this flag is about the serial number in the
    // backup and not about firmware versions.
    restore->add_flag("--force", restoreForce,
                      "write a backup of another serial number too (the device takes it)");
    AddLinkOptions(*restore, restoreLink, false);
    bool restoreJson = false;
    restore->add_flag("--json", restoreJson,
                      "JSON events as for update; the \"result\" names the \"file\"");

    LinkOptions updateLink;
    UpdateOptions updateOptions;
    auto* update = app.add_subcommand(
        "update",
        "update the firmware, keeping configuration and calibration (journal on disk, "
        "read-back afterwards)");
    update->add_option("--image", updateOptions.image,
                       "a 32768-byte firmware image file (default: the built-in image)");
    AddImageCheckOptions(*update, updateOptions.raw, updateOptions.force,
                         "an image older than the device's firmware, or of the version it runs "
                         "(otherwise: nothing to do)");
    AddSignatureOptions(*update, updateOptions.trustKeys, updateOptions.allowUnsigned);
    update->add_flag("--json", updateOptions.json,
                     "one JSON event per line on standard output (step, progress, log, result)");
    // These two are locals rather than fields of updateOptions because they are combined after the
    // parse into the single fastestTransferBaudCode.
    bool updateFast = false;
    std::string transferBaud;
    update->add_flag("--fast", updateFast,
                     "move device and line to the fastest rate the line carries (115200 first) "
                     "for the update, back to the device's own rate at the end");
    update->add_option("--transfer-baud", transferBaud,
                       "with --fast implied: the fastest rate tried, 115200|57600|38400|19200 "
                       "(or codes 0-3)");
    AddRestartWaitOption(*update, updateOptions.restartWait);
    AddLinkOptions(*update, updateLink, true);
    int updateJobs = 0;
    update
        ->add_option("--jobs", updateJobs,
                     "with several --port: at most this many devices updated at once, the others "
                     "wait their turn (default: every port, at most 32)")
        ->check(CLI::PositiveNumber);
    // Setting a footer replaces the one before it, so the text taken over from the application,
    // the exit codes, is read back and put in front.
    update->footer(
        update->get_footer() +
        "\n\nSeveral --port values update their devices at once, one worker process per port: the "
        "progress of each port on standard error and a table on standard output at the end "
        "(port, serial number, old version, new version, result, time); with --json the "
        "workers' event lines instead, each with its \"port\". The exit code is 0 when every "
        "port is done, else the code of the first port, in the order given, that is not. "
        "Ctrl+C is passed on to every worker.");

    LinkOptions resumeLink;
    ResumeOptions resumeOptions;
    auto* resume = app.add_subcommand(
        "resume",
        "finish an update that was cut off, from its journal (default: the newest "
        "unfinished journal of the device found)");
    // Not required: without it the journal is looked for by the device found.
    resume->add_option("JOURNAL", resumeOptions.journal, "an update journal file");
    resume->add_option("--image", resumeOptions.image,
                       "the 32768-byte firmware image to write again (default: the journal's); "
                       "checked as update checks it, and written also when the device runs its "
                       "version (it may be half written)");
    AddImageCheckOptions(*resume, resumeOptions.raw, resumeOptions.force,
                         "an image older than the device's firmware");
    AddSignatureOptions(*resume, resumeOptions.trustKeys, resumeOptions.allowUnsigned);
    resume->add_flag("--json", resumeOptions.json, "JSON events as for update");
    AddRestartWaitOption(*resume, resumeOptions.restartWait);
    AddLinkOptions(*resume, resumeLink, false);

    auto* image = app.add_subcommand("image", "look at a firmware image file");
    // `q8ctl image` alone is therefore a missing command, which the RequiredError handler reports
    // under the name "q8ctl image".
    image->require_subcommand(1);
    std::string imageFile;
    std::vector<std::string> imageTrustKeys;
    bool imageJson = false;
    auto* imageInfo = image->add_subcommand(
        "info",
        "the image's header (device type, version), its checksums and its signature: who "
        "signed it and whether that key is trusted (exit 0 good, 8 not an image or damaged, 9 "
        "not signed by a trusted key while one is configured)");
    imageInfo->add_option("FILE", imageFile, "a 32768-byte firmware image file")->required();
    AddTrustKeyOption(*imageInfo, imageTrustKeys);
    imageInfo->add_flag("--json", imageJson,
                        "JSON lines: one \"image\" object, then a \"result\" object");

    RecordsOptions recordsOptions;
    auto* records = app.add_subcommand(
        "records",
        "the update records: every update, resume and restore, and every set that moved a "
        "device, oldest first (time, port, serial number, versions, image, outcome)");
    // The callback sets the serial number only when the option is given. Otherwise the field stays
    // empty, and RunRecords then filters by no serial number at all.
    records->add_option_function<std::int64_t>(
        "--serial",
        [&recordsOptions](const std::int64_t& serial) { recordsOptions.serial = serial; },
        "only the records of this serial number");
    // Taken as plain text; RunRecords converts it with SinceOfText and returns kUsage itself when
    // it is no date or time.
    records->add_option("--since", recordsOptions.since,
                        "only the records from this ISO 8601 date or time on (2026-03-01, "
                        "2026-03-01T08:00:00Z; UTC unless an offset is given)");
    records->add_flag("--json", recordsOptions.json,
                      "JSON lines: one \"record\" object per record, then a \"result\" object");

    // Has to stand after the last option is added, since the page and the completion are made from
    // the finished tree, and before the parse, which would reject these arguments.
    if (const std::optional<std::string> reference = GeneratedReference(argc, argv, app)) {
        std::cout << *reference;
        return kDone;
    }

    try {
        // Help and version requests arrive as exceptions too. They and RequiredError derive from
        // ParseError, and handlers are tried in order, so the ParseError handler has to stay last
        // or it would take them all.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return kDone;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return kDone;
    } catch (const CLI::CallForVersion&) {
        for (const QString& line : q8::ThisProgramVersionLines(QStringLiteral("q8ctl"))) {
            std::cout << line.toStdString() << '\n';
        }
        return kDone;
    } catch (const CLI::RequiredError& error) {
        // No command at all, or a word that names none, reads better as such than as a missing
        // command; a command's own missing option or value is named with the command.
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->parsed()) {
                std::cerr << "q8ctl " << command->get_name() << ": " << error.what() << "\n"
                          << "Run 'q8ctl " << command->get_name() << " --help' for its options.\n";
                return kUsage;
            }
        }
        // Only the first argument is looked at. `q8ctl foo` is reported as an unknown command,
        // while `q8ctl -q` with no command goes on to the general usage message.
        if (argc > 1 && argv[1][0] != '-') {
            std::cerr << "q8ctl: unknown command '" << argv[1] << "'\n"
                      << "Run 'q8ctl --help' for the commands and their options.\n";
            return kUsage;
        }
        return UsageError(error, app);
    } catch (const CLI::ParseError& error) {
        // --help after a command prints that command's help.
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return app.exit(error);
        }
        return UsageError(error, app);
    }

    // Stands before the dispatch so that the handler is in place when a command starts its work.
    InstallInterruptHandler();
    // Commands that only read end with their reader (`q8ctl watch | head -3`); the others go on
    // when their output is closed, so that nothing stops a flash half done.
    if (ports->parsed() || scan->parsed() || info->parsed() || watch->parsed() ||
        diagnose->parsed() || records->parsed() || image->parsed()) {
        // The commands missing from the condition write something: set, restore, update and resume
        // to the device, backup to its file. A new command belongs in the list only if it can be
        // ended at any moment without leaving work half done.
        EndOnClosedOutput();
    }
    if (ports->parsed()) return RunPorts(portsJson);
    if (scan->parsed()) {
        if (scanLink.allPorts) return RunParallelScan(scanLink, view, scanJson, scanJobs);
        return RunScan(scanLink, view, scanJson);
    }
    if (info->parsed()) return RunInfo(infoLink, view, infoJson);
    if (watch->parsed()) return RunWatch(watchLink, view, watchOptions);
    if (set->parsed()) return RunSet(setLink, view, setting, setValue, setJson);
    if (diagnose->parsed()) return RunDiagnose(diagnoseLink, view, diagnoseJson);
    if (backup->parsed()) return RunBackup(backupLink, view, backupOut, backupJson);
    if (restore->parsed()) {
        return RunRestore(restoreLink, view, restoreFile, restoreForce, restoreJson);
    }
    if (update->parsed()) {
        // Tested before --fast, so --transfer-baud works without that flag and decides the rate
        // when both are given.
        if (!transferBaud.empty()) {
            // The text is converted here, so a rate that cannot be read ends the program with a
            // usage error before RunUpdate or RunParallelUpdate is called.
            const std::optional<int> code = BaudRateCode(transferBaud);
            if (!code) {
                std::cerr << "q8ctl: --transfer-baud: '" << transferBaud
                          << "' is none of 115200, 57600, 38400, 19200, 9600 (or codes 0-4)\n";
                return kUsage;
            }
            updateOptions.fastestTransferBaudCode = *code;
        } else if (updateFast) {
            // Code 0 is 115200, the first rate in the option's list, so --fast alone starts from
            // the top. With neither option the field keeps its default, which leaves the choice to
            // UpdateOptions.
            updateOptions.fastestTransferBaudCode = 0;
        }
        // Two or more ports go to worker processes, and only that path is given updateJobs. One
        // port, or none named, is updated by RunUpdate.
        if (updateLink.ports.size() > 1) {
            return RunParallelUpdate(updateLink, view, updateOptions, updateJobs);
        }
        return RunUpdate(updateLink, view, updateOptions);
    }
    if (resume->parsed()) {
        return RunResume(resumeLink, view, resumeOptions);
    }
    if (records->parsed()) return RunRecords(recordsOptions);
    // info is the only command under image, and image requires one, so this test covers each valid
    // image call.
    if (imageInfo->parsed()) return RunImageInfo(imageFile, imageTrustKeys, imageJson);
    // One command is always parsed by now, so this is reached only if a command is added above
    // without a line in the dispatch.
    return kUsage;
}
