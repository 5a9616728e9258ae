# make run   — install what is missing, build everything, start TAVREL
# make test  — install what is missing, build everything, run every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps ui build run test test-format test-cpp test-ui test-e2e test-sanitize bench clean

all: build

deps:
	./scripts/install-deps.sh

# The UI is built again only when a file of it changed since the last build,
# so that the asset table and what links it stay as they are.
UI_STAMP = dist/.ui-built
UI_SOURCES = $(shell find ui -path ui/node_modules -prune -o -type f -print)
ui: deps
	$(MAKE) --no-print-directory $(UI_STAMP)

$(UI_STAMP): $(UI_SOURCES)
	cd ui && npm run build
	touch $@

build: ui
	cmake -S . -B $(BUILD) -DTAVREL_AUTOMATION=ON
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/src/lib/tavrel

test: build
	$(MAKE) test-format test-cpp test-ui test-e2e test-sanitize

# The C++ sources against .clang-format, the end-to-end tests and benches
# against the UI's Prettier settings; a file that drifts fails the run.
FORMAT_CPP_DIRS = src tests tools bench
test-format: deps
	find $(FORMAT_CPP_DIRS) -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 \
	  | xargs -0 clang-format --dry-run --Werror
	ui/node_modules/.bin/prettier --config ui/.prettierrc.json --ignore-path .prettierignore --check e2e bench

# Tests that share a port hold a CTest resource lock; the rest run side by side.
test-cpp:
	xvfb-run -a ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Vitest leaves one core out by default, a single worker on two cores, while
# many of its tests mostly wait for SQLite child processes.
test-ui:
	cd ui && npm run lint && npx vue-tsc --noEmit && npx vitest run --maxWorkers=$(JOBS)

# The relay's and the services' tests again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then with ThreadSanitizer, each in a folder of
# its own; only those tests and what they link are built.
SANITIZE_TARGETS = websocket_relay_test tavrel_services_tests
SANITIZE_TESTS = tests/websocket tests/services
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
test-sanitize:
	set -e; for kind in asan:address,undefined tsan:thread; do \
	  dir=$(BUILD)-$${kind%%:*}; \
	  cmake -S . -B $$dir -DTAVREL_SANITIZE=$${kind#*:} > /dev/null; \
	  cmake --build $$dir -j $(JOBS) --target $(SANITIZE_TARGETS); \
	  for tests in $(SANITIZE_TESTS); do \
	    $(SANITIZE_ENV) ctest --test-dir $$dir/$$tests --output-on-failure -j $(JOBS); \
	  done; \
	done

test-e2e:
	cd e2e && TAVREL_BUILD=$(abspath $(BUILD)) npm test

bench: build
	./scripts/install-bench-deps.sh
	./scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan dist
