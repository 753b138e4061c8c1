#pragma once

#include <vector>

namespace talvoren::bench {

// What one start of a program measured.
struct Start {
  double window_seconds = 0;  // the window's first pixels on the screen
  double frame_seconds = 0;   // the page's first painted frame
  double own_mib = 0;         // the program's process
  double web_mib = 0;         // WebKit's web processes
  double network_mib = 0;     // WebKit's network process
};

struct DemoRun {
  double run_seconds = 0;  // from the click to the complete screen
  Start start;             // its peaks cover the whole run
};

// The starts of one program.
struct Summary {
  Start first;  // the first start in an empty profile, not counted
  std::vector<Start> starts;

  double best(double Start::*field) const;
  double median(double Start::*field) const;
  double peak(double Start::*field) const;
};

// The start-up comparison of the launcher (`ours`) with the minimal window (`theirs`).
void print_startup(const Summary& ours, const Summary& theirs, int screen_width, int screen_height,
                   int rounds);

void print_demo_run(const DemoRun& run);

}  // namespace talvoren::bench
