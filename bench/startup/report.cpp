/*
 * Reduces the timed starts of two programs to best, median and peak values and prints them against
 * fixed targets. The launcher's best first frame must be at most 1.5 times the minimal window's
 * and under 0.3 s. Member pointers let one routine reduce any measured field of Start.
 */
#include "startup/report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace talvoren::bench {

double Summary::best(double Start::*field) const {
  // Starting at 1e9 means an empty list answers 1e9.
  double value = 1e9;
  for (const auto& start : starts) {
    value = std::min(value, start.*field);
  }
  return value;
}

double Summary::median(double Start::*field) const {
  std::vector<double> values;
  for (const auto& start : starts) {
    values.push_back(start.*field);
  }
  std::sort(values.begin(), values.end());
  // For an even count this takes the upper of the two middle values: of 1, 2, 3, 4 it answers 3.
  return values[values.size() / 2];
}

double Summary::peak(double Start::*field) const {
  double value = 0;
  for (const auto& start : starts) {
    value = std::max(value, start.*field);
  }
  return value;
}

void print_startup(const Summary& ours, const Summary& theirs, int screen_width, int screen_height,
                   int rounds) {
  // Best is set against best and median against median; for example 0.42 s against 0.30 s gives
  // 1.40, which meets the 1.50 target.
  const double ratio = ours.best(&Start::frame_seconds) / theirs.best(&Start::frame_seconds);
  const double median_ratio = ours.median(&Start::frame_seconds) / theirs.median(&Start::frame_seconds);
  const auto line = [](std::string_view who, const Summary& s) {
    fmt::print("  {:<9} first frame {:6.3f} s (median {:6.3f} s)  window shown {:6.3f} s  "
               "first start, empty profile {:6.3f} s\n",
               std::string(who) + ":", s.best(&Start::frame_seconds), s.median(&Start::frame_seconds),
               s.best(&Start::window_seconds), s.first.frame_seconds);
    fmt::print("  {:<9} peak memory {:6.1f} MiB itself, web process {:6.1f} MiB, network process "
               "{:6.1f} MiB\n",
               "", s.peak(&Start::own_mib), s.peak(&Start::web_mib), s.peak(&Start::network_mib));
  };
  fmt::print("start-up to the page's first painted frame, Xvfb {}x{} (best of {} starts each)\n",
             screen_width, screen_height, rounds);
  line("launcher", ours);
  line("minimal", theirs);
  fmt::print("  ratio (launcher / minimal window): {:.3f}  target <= 1.50  {}  (of the medians {:.3f})\n",
             ratio, ratio <= 1.5 ? "met" : "NOT MET", median_ratio);
  fmt::print("  launcher's first frame under 0.300 s: {}\n",
             ours.best(&Start::frame_seconds) < 0.3 ? "met" : "NOT MET");
  // Printed only when the reference itself misses 0.3 s, so a missed launcher target can be read
  // against that floor.
  if (theirs.best(&Start::frame_seconds) >= 0.3) {
    fmt::print("  (the minimal window needs {:.3f} s itself: that much is WebKitGTK's own start here)\n",
               theirs.best(&Start::frame_seconds));
  }
}

void print_demo_run(const DemoRun& run) {
  fmt::print("\nwhole demo run, ending \"complete\", in a fresh sandbox: first frame {:.3f} s, then {:.3f} s "
             "from the click to the complete screen\n",
             run.start.frame_seconds, run.run_seconds);
  fmt::print("  peak memory: launcher {:6.1f} MiB, web process {:6.1f} MiB, network process {:6.1f} MiB\n",
             run.start.own_mib, run.start.web_mib, run.start.network_mib);
}

}  // namespace talvoren::bench
