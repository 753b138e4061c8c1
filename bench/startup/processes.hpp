#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoren::bench {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts the command with the extra environment (and no Wayland display); what it writes goes to
// `log`.
pid_t spawn_logged(const std::vector<std::string>& command, const Environment& environment,
                   const std::filesystem::path& log);

// Processes below `root`, read from /proc.
std::vector<pid_t> descendants_of(pid_t root);

// A field of /proc/PID/status, such as "Name" or "VmHWM".
std::string status_field(pid_t pid, std::string_view field);

// The process's peak resident memory in MiB (VmHWM).
double high_water_mib(pid_t pid);

// The last lines a program wrote, for the message of a start that failed.
std::string tail_of(const std::filesystem::path& log);

// Ends the program and whatever it started, waits until all are gone and answers the program's
// peak resident memory in MiB. This process must be the subreaper of the program's helpers.
double stop(pid_t pid);

}  // namespace talvoren::bench
