# Mirel: `make run` starts the desktop app, `make test` runs every test suite.
# Both install what is missing first (scripts/bootstrap.sh).
SHELL := /bin/bash
BUILD := build
HOST_BUILD := $(BUILD)/host
WEB := $(BUILD)/web
JOBS ?= $(shell nproc)

.PHONY: all deps web host run test test-host test-unit test-e2e stress bench fuzz clean FORCE

all: host

deps: $(BUILD)/.deps
$(BUILD)/.deps: scripts/bootstrap.sh package-lock.json
	@scripts/bootstrap.sh
	@mkdir -p $(BUILD) && touch $@

# The web app is rebuilt only when something it is built from changed: the interface's
# files (tests aside), the build's configuration and scripts, the lockfile, and the VITE_*
# settings of the environment (recorded in a file that changes only when they do).
WEB_INPUTS := $(shell find ui -type f ! -name '*.test.ts' ! -name '*.test.tsx') \
  vite.config.ts scripts/web-headers.ts host/core/content_security_policy.json \
  package.json package-lock.json tsconfig.json
WEB_SETTINGS := $(BUILD)/.web-settings

web: $(WEB)/index.html
$(WEB)/index.html: $(BUILD)/.deps $(WEB_SETTINGS) $(WEB_INPUTS)
	@npx vite build --logLevel warn
	@touch $@

$(WEB_SETTINGS): FORCE
	@mkdir -p $(BUILD)
	@env | grep '^VITE_' | sort | cmp -s - $@ || (env | grep '^VITE_' | sort > $@; true)

# Configured once; the build configures again by itself when a CMake file changes.
$(HOST_BUILD)/CMakeCache.txt:
	@cmake -S host -B $(HOST_BUILD) -DCMAKE_BUILD_TYPE=Release -DMIREL_WEB_DIR=$(CURDIR)/$(WEB) -DMIREL_OUTPUT_DIR=$(CURDIR)/$(BUILD) >/dev/null

# Even a build with nothing to do takes CMake a second, so it runs only when a host file or
# the embedded web app changed, or a built program is missing. The stamp is set only after
# a build that succeeded.
HOST_INPUTS := $(shell find host -type f)
HOST_STAMP := $(HOST_BUILD)/.built
HOST_PROGRAMS_MISSING := $(if $(and $(wildcard $(BUILD)/mirel),$(wildcard $(HOST_BUILD)/mirel_core_tests)),,FORCE)

host: $(HOST_STAMP)
$(HOST_STAMP): $(WEB)/index.html $(HOST_BUILD)/CMakeCache.txt $(HOST_INPUTS) $(HOST_PROGRAMS_MISSING)
	@cmake --build $(HOST_BUILD) -j$(JOBS) -- --no-print-directory
	@touch $@

run: host
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  exec $(BUILD)/mirel; \
	else \
	  echo "No display found: serving the web app instead (Ctrl+C stops it)."; \
	  exec node scripts/serve-web.mjs --dir $(WEB); \
	fi

test: host
	@scripts/run-tests.sh

# RUNS=N kills the host N times (200 by default) during file operations; fails on any loss.
RUNS ?= 200
stress: host
	@RUNS=$(RUNS) scripts/stress.sh

bench: host
	@scripts/run-benches.sh

# FUZZ_SECONDS=N runs each of the host's fuzz targets for N seconds (60 by default).
fuzz: deps
	@scripts/fuzz.sh

clean:
	rm -rf $(BUILD)
