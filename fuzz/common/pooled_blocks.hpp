#pragma once

namespace talvoren::fuzz {

// An input begins, for the pool of large blocks: only blocks released before it are handed out
// again.
void start_input();

}  // namespace talvoren::fuzz
