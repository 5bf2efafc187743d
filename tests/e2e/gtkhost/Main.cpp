// ambrel-gtkhost: a GTK 2 host for the end-to-end tests that embeds a VST3
// bundle's editor the way Ardour does (GtkSocket, GLib run loop, GTK's
// default X error handling) and opens and closes it at random moments.
//
//   ambrel-gtkhost BUNDLE --ready-log FILE [--rounds N] [--seed S]
//                  [--ardour-order] [--provoke-host-error]
//   ambrel-gtkhost BUNDLE --key-log FILE [--seconds S]
//
// Exit status: 0 when every round passed, 1 when GTK's X error handler ended
// the process (its message is on stderr), 2 for a failed check or a bad
// command line.

#include "GlibRunLoop.h"
#include "HostContext.h"
#include "KeyWitness.h"
#include "Rounds.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace
{

vemo::gtkhost::Options parse(int argc, char** argv)
{
    vemo::gtkhost::Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
                throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--ready-log")
            options.readyLog = value();
        else if (arg == "--rounds")
            options.rounds = std::stoi(value());
        else if (arg == "--seed")
            options.seed = static_cast<unsigned>(std::stoul(value()));
        else if (arg == "--ardour-order")
            options.ardourOrderOnly = true;
        else if (arg == "--provoke-host-error")
            options.provokeHostError = true;
        else if (!arg.empty() && arg[0] != '-' && options.bundle.empty())
            options.bundle = arg;
        else
            throw std::invalid_argument("unknown argument " + arg);
    }
    if (options.bundle.empty() || options.readyLog.empty() || options.rounds < 1)
        throw std::invalid_argument("usage: ambrel-gtkhost BUNDLE --ready-log FILE [--rounds N] [--seed S] "
                                    "[--ardour-order] [--provoke-host-error]");
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    try
    {
        if (argc > 3 && std::string(argv[2]) == "--key-log")
        {
            vemo::gtkhost::KeyWitnessOptions options{argv[1], argv[3]};
            if (argc > 5 && std::string(argv[4]) == "--seconds")
                options.seconds = std::stoi(argv[5]);
            vemo::gtkhost::GlibRunLoop runLoop;
            vemo::gtkhost::HostContext host(runLoop);
            return vemo::gtkhost::runKeyWitness(options, runLoop, host);
        }
        const auto options = parse(argc, argv);
        std::printf("seed %u\n", options.seed);
        vemo::gtkhost::GlibRunLoop runLoop;
        vemo::gtkhost::HostContext host(runLoop);
        vemo::gtkhost::Rounds rounds(options, runLoop, host);
        const auto summary = rounds.run();
        std::printf("rounds %d, pages ready %d, resizes %d, instances %d, module loads %d, trap checks %d, "
                    "chain checked %s\n",
                    summary.rounds, summary.pagesReady, summary.resizes, summary.instances,
                    summary.moduleLoads, summary.trapChecks, summary.chainChecked ? "yes" : "no");
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fflush(stdout);
        std::fprintf(stderr, "ambrel-gtkhost: %s\n", e.what());
        return 2;
    }
}
