// Parsing a command line the way both commands (`inkdot`, `respack`) do:
// help and version go to standard output with status 0, any other parse
// error, an unknown command among them, is reported and becomes the usage
// status.
#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"

namespace inkdot::cli {

// Nothing when the command line was parsed and the command should run;
// else the status to exit with.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
    // A first word that is no command: named, with the commands there are
    // (the parser would only say that a command is required).
    const std::vector<CLI::App*> commands = app.get_subcommands([](CLI::App*) { return true; });
    if (argc > 1 && argv[1][0] != '-' && !commands.empty() &&
        std::none_of(commands.begin(), commands.end(),
                     [&](CLI::App* c) { return c->check_name(argv[1]); })) {
        std::string names;
        for (size_t i = 0; i < commands.size(); ++i)
            names += (i == 0                     ? ""
                      : i + 1 == commands.size() ? " or "
                                                 : ", ") +
                     commands[i]->get_name();
        const std::string self = std::filesystem::path(argv[0]).filename().string();
        std::fprintf(stderr, "%s: '%s' is not a command; the commands are %s (%s --help)\n",
                     self.c_str(), argv[1], names.c_str(), self.c_str());
        return int(kExitUsage);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return int(kExitUsage);
    }
    return std::nullopt;
}

}  // namespace inkdot::cli
