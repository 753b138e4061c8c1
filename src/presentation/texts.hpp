/*
 * Format strings for messages shown to the page or written to standard error; each {} is filled by
 * fmt::format, for example unanswered takes the command's name and malformed_message takes the
 * parser's error text.
 */
#pragma once

#include <string_view>

// The launcher shell's own texts: the host's rejections, the faults of the embedded files and of a
// wrongly wired launcher, and the start-up lines on standard error.
namespace talvoren::presentation::text {

inline constexpr std::string_view command_not_found = "command {} not found";
inline constexpr std::string_view invalid_arguments = "invalid arguments for command {}: {}";
inline constexpr std::string_view arguments_not_an_object = "the arguments are not a JSON object";
inline constexpr std::string_view missing_argument = "missing key {}";
inline constexpr std::string_view argument_not_a_string = "{} must be a string";
// Sent when a command's request is destroyed before it has been resolved or rejected, so the page
// still gets an answer.
inline constexpr std::string_view unanswered = "command {} ended without an answer";
// Filled with the web view's current URI, or with nothing when the view has none.
inline constexpr std::string_view foreign_page = "the page at {} may not use the launcher";
inline constexpr std::string_view malformed_message = "malformed host message: {}";
inline constexpr std::string_view no_call_kind = "the message names no kind of call";
inline constexpr std::string_view no_command = "the message names no command";
inline constexpr std::string_view worker_not_started = "the installation could not be started: {}";
inline constexpr std::string_view no_environment_inspector = "the launcher has no environment inspector";
inline constexpr std::string_view missing_run_adapter = "the launcher has no adapter for every port of a run";

inline constexpr std::string_view damaged_file = "embedded file {} is damaged";
inline constexpr std::string_view no_https_origin = "the manifest URL {} has no HTTPS origin";
inline constexpr std::string_view missing_page = "the embedded files have no {}";

inline constexpr std::string_view thread_failed = "unable to create thread with 8MiB stack: {}";
inline constexpr std::string_view context_failed =
    "error while creating the Talvoren launcher's application context";
inline constexpr std::string_view run_failed = "error while running Talvoren launcher: {}";
inline constexpr std::string_view no_display = "cannot open the display";
inline constexpr std::string_view application_status = "the window application ended with status {}";
// The three web-process texts are chosen by LauncherWindow::on_web_process_terminated from the
// termination reason; out_of_memory and stopped match their own reasons, and crashed is used for
// every other reason.
inline constexpr std::string_view web_process_crashed = "the page's web process ended unexpectedly";
inline constexpr std::string_view web_process_out_of_memory = "the page's web process went over its memory limit";
inline constexpr std::string_view web_process_stopped = "the page's web process was stopped";

}  // namespace talvoren::presentation::text
