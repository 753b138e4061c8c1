#pragma once

#include <string_view>

// The launcher shell's own texts: the host's rejections and the start-up lines on standard error.
namespace talvoren::presentation::texts {

inline constexpr std::string_view COMMAND_NOT_FOUND = "command {} not found";
inline constexpr std::string_view INVALID_ARGUMENTS = "invalid arguments for command {}: {}";
inline constexpr std::string_view ARGUMENTS_NOT_AN_OBJECT = "the arguments are not a JSON object";
inline constexpr std::string_view MISSING_ARGUMENT = "missing key {}";
inline constexpr std::string_view ARGUMENT_NOT_A_STRING = "{} must be a string";
inline constexpr std::string_view UNANSWERED = "command {} ended without an answer";
inline constexpr std::string_view FOREIGN_PAGE = "the page at {} may not use the launcher";
inline constexpr std::string_view MALFORMED_MESSAGE = "malformed host message: {}";
inline constexpr std::string_view WORKER_NOT_STARTED = "the installation could not be started: {}";

inline constexpr std::string_view THREAD_FAILED = "unable to create thread with 8MiB stack: {}";
inline constexpr std::string_view CONTEXT_FAILED = "error while creating the Talvoren launcher's application context";
inline constexpr std::string_view RUN_FAILED = "error while running Talvoren launcher: {}";
inline constexpr std::string_view NO_DISPLAY = "cannot open the display";
inline constexpr std::string_view APPLICATION_STATUS = "the window application ended with status {}";

}  // namespace talvoren::presentation::texts
