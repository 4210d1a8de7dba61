/*
 * Builds the application context on a separate thread with an explicitly sized stack, then returns
 * it to the caller. The worker puts either the built context or the caught exception's text into a
 * Job. The caller reads that Job only after joining the thread, so the two threads share it
 * without a lock.
 */
#include "core/app_context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "core/content_policy.hpp"

namespace mirel {

namespace {

constexpr std::size_t kContextStackBytes = 8u << 20;

// The context is set only when building succeeds; failure holds the exception text otherwise.
struct Job {
  std::optional<AppContext> context;
  std::string failure;
};

void* build(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    AssetTable assets(embedded_files());
    if (!assets.lookup("/index.html")) throw std::runtime_error("the entry page index.html is not embedded");
    content_security_policy();  // the compiled-in policy table must parse before anything is served
    job->context.emplace(AppContext{std::move(assets)});
  } catch (const std::exception& e) {
    job->failure = e.what();
  }
  return nullptr;
}

}  // namespace

AppContext build_app_context() {
  Job job;
  pthread_attr_t attr;
  pthread_t thread;
  // The && chain short-circuits, so a failed attribute call skips pthread_create. 8u << 20 is 8 ×
  // 1,048,576 = 8,388,608 bytes.
  bool created = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kContextStackBytes) == 0 &&
                 pthread_create(&thread, &attr, build, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) {
    std::fputs("fatal: failed to create a thread with an 8 MiB stack\n", stderr);
    std::abort();
  }
  pthread_join(thread, nullptr);
  // After the join, an empty context means build caught an exception, and the failure text
  // explains it.
  if (!job.context) {
    std::fprintf(stderr, "error: the generated context failed during creation: %s\n", job.failure.c_str());
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace mirel
