# Mirel: `make run` starts the desktop app, `make test` runs every test suite.
# Both install what is missing first (scripts/bootstrap.sh).
SHELL := /bin/bash
BUILD := build
HOST_BUILD := $(BUILD)/host
WEB := $(BUILD)/web
JOBS ?= $(shell nproc)

.PHONY: all deps web host run test test-host test-unit test-e2e bench clean

all: host

deps: $(BUILD)/.deps
$(BUILD)/.deps: scripts/bootstrap.sh package-lock.json
	@scripts/bootstrap.sh
	@mkdir -p $(BUILD) && touch $@

web: deps
	@npx vite build --logLevel warn

host: web
	@cmake -S host -B $(HOST_BUILD) -DCMAKE_BUILD_TYPE=Release -DMIREL_WEB_DIR=$(CURDIR)/$(WEB) -DMIREL_OUTPUT_DIR=$(CURDIR)/$(BUILD) >/dev/null
	@cmake --build $(HOST_BUILD) -j$(JOBS) -- --no-print-directory

run: host
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  exec $(BUILD)/mirel; \
	else \
	  echo "No display found: serving the web app instead (Ctrl+C stops it)."; \
	  exec node scripts/serve-web.mjs --dir $(WEB); \
	fi

test: host
	@scripts/run-tests.sh

bench: host
	@scripts/run-benches.sh

clean:
	rm -rf $(BUILD)
