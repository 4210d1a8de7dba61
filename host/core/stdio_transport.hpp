#pragma once
#include "core/dispatcher.hpp"

namespace mirel {

// Serves requests without a window: one JSON request per line on `in_fd`, one JSON
// answer per line on `out_fd` (answers may come in any order; ids match them up).
// Returns at end of input once every answer is written.
int run_stdio(Dispatcher& dispatcher, TaskPool& pool, int in_fd, int out_fd);

}  // namespace mirel
