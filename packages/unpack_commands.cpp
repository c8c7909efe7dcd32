// The package commands. Programs are named relative to the current
// directory at the time of the call. Each run is closed before the next one
// starts; the reset that follows a run comes before its close in starttar
// and startsatar, after it in install_demos and install_tuts. A stop ends a
// call after the run it stopped, or before the next run: no later program
// starts and no later report is made.
#include "packages/package_commands.h"

#include "common/command_result.h"
#include "common/command_words.h"
#include "common/decimal.h"
#include "packages/progress.h"

namespace qiv {

namespace {

const std::string kUnpacker = "../generic/unpacker";
const std::string kUnpackSa = "../generic/unpacksa";
const std::string kSetup = "./setupqiv";

// install_demos and install_tuts differ only in their texts.
int unpack_files(Tcl_Interp *interp, const char *argv[], const char *opening,
                 const char *closing) {
    std::vector<std::string> w;
    if (host_words(interp, 5, argv, w) != TCL_OK) return TCL_ERROR;
    Reports reports(interp);
    RunFailures failures;
    reports.message(opening);
    ChildRun run = counted_run(reports, kUnpacker, {w[1], w[3], w[4]}, read_decimal(argv[2]));
    if (failures.ended_by_stop(run, kUnpacker)) return failures.finish(interp);
    failures.close(run, kUnpacker);
    reports.reset(closing);
    return failures.finish(interp);
}

// starttar and startsatar end alike: the last unpack run is closed, then the
// set-up program runs with its output relayed.
int set_up_and_finish(Tcl_Interp *interp, Reports &reports, RunFailures &failures,
                      ChildRun &unpack, const std::string &unpacker,
                      const std::vector<std::string> &setup_args, const char *closing) {
    if (failures.ended_by_stop(unpack, unpacker)) return failures.finish(interp);
    reports.reset("Setting Up Environment\n");
    failures.close(unpack, unpacker);
    ChildRun setup = relayed_run(reports, kSetup, setup_args);
    if (failures.ended_by_stop(setup, kSetup)) return failures.finish(interp);
    reports.reset(closing);
    failures.close(setup, kSetup);
    return failures.finish(interp);
}

}  // namespace

int startTarCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 7) return wrong_num_args(interp);
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    Reports reports(interp);
    RunFailures failures;
    reports.message("Start Installing QIV Files part 1 of 2\n");
    ChildRun first = counted_run(reports, kUnpacker, {w[1], w[5], w[6]}, read_decimal(argv[2]));
    if (failures.ended_by_stop(first, kUnpacker)) return failures.finish(interp);
    reports.reset("Start Installing QIV Files part 2 of 2\n");
    failures.close(first, kUnpacker);
    ChildRun second = counted_run(reports, kUnpacker, {w[3], w[5], w[6]}, read_decimal(argv[4]));
    return set_up_and_finish(interp, reports, failures, second, kUnpacker, {w[5], w[6]},
                             "Installing QIV Core Finished\n");
}

int startSaTarCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 5) return wrong_num_args(interp);
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    Reports reports(interp);
    RunFailures failures;
    reports.message("Start Installing QIV Stand Alone Renderer\n");
    ChildRun unpack = counted_run(reports, kUnpackSa, {w[1], w[2], w[3]}, read_decimal(argv[4]));
    return set_up_and_finish(interp, reports, failures, unpack, kUnpackSa, {w[1], w[3]},
                             "Installing QIV SA Renderer Finished\n");
}

int install_demosCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 5) return wrong_num_args(interp);
    return unpack_files(interp, argv, "Start Installing Demo Files\n",
                        "Installing Demo Files Finished\n");
}

int install_tutsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 5) return wrong_num_args(interp);
    return unpack_files(interp, argv, "Start Installing Tutorial Files\n",
                        "Installing Tutorial Files Finished\n");
}

}  // namespace qiv
