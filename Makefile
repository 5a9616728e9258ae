# make run   — install what is missing, build everything, start TAVREL
# make test  — install what is missing, build everything, run every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps ui build run test test-cpp test-ui test-e2e bench clean

all: build

deps:
	./scripts/install-deps.sh

ui: deps
	cd ui && npm run build

build: ui
	cmake -S . -B $(BUILD) -DTAVREL_AUTOMATION=ON
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/src/lib/tavrel

test: build
	$(MAKE) test-cpp test-ui test-e2e

test-cpp:
	xvfb-run -a ctest --test-dir $(BUILD) --output-on-failure

test-ui:
	cd ui && npm run lint && npx vue-tsc --noEmit && npx vitest run

test-e2e:
	cd e2e && TAVREL_BUILD=$(abspath $(BUILD)) npm test

bench: build
	./scripts/install-bench-deps.sh
	./scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) dist
