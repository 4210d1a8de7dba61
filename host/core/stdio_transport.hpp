#pragma once
#include "core/dispatcher.hpp"

namespace mirel {

// Serves requests without a window: one JSON request per line on `in_fd`, one JSON
// answer per line on `out_fd` (answers may come in any order; ids match them up).
// Returns 0 at end of input once every answer is written. When the reader of `out_fd`
// goes away (the caller must ignore SIGPIPE), no further request is read: the ones
// already read are carried out all the same, and it returns 0 once they are done.
int run_stdio(Dispatcher& dispatcher, TaskPool& pool, int in_fd, int out_fd);

}  // namespace mirel
