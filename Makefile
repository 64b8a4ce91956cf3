# Entry points for newcomers and CI. Each target installs what it needs first.
BUILD       ?= build
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=
# The window tests need a display: without one, tests run under a virtual X
# server when xvfb-run is installed (install-deps installs it).
XVFB = $(shell [ -z "$$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1 && echo "xvfb-run -a")

.PHONY: all deps build demo test bench fuzz test-windows test-sanitize test-thread test-fresh clean

all: build

deps:
	@./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The demo builds what it runs quietly (the full log is kept in
# $(BUILD)/demo-build.log and its end shown when the build fails), then shows
# only the example host's output.
demo: deps
	@mkdir -p $(BUILD)
	@echo "make demo: building keel, keel-pack and the example host (log: $(BUILD)/demo-build.log)"
	@{ cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) && \
	   cmake --build $(BUILD) -j $(JOBS) --target keel_demo keel-pack; } > $(BUILD)/demo-build.log 2>&1 || \
	 { tail -n 40 $(BUILD)/demo-build.log; echo "make demo: the build failed; see $(BUILD)/demo-build.log"; exit 1; }
	@./scripts/run-demo.sh $(BUILD)

test: build
	cd $(BUILD) && $(XVFB) ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DKEEL_BUILD_BENCH=ON -DKEEL_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS) --target keel_bench
	$(BUILD)-bench/bench/keel_bench

fuzz: deps
	./scripts/run-fuzz.sh $(BUILD)-fuzz $(or $(FUZZ_SECONDS),60)

test-sanitize: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DKEEL_SANITIZE=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 $(XVFB) ctest --output-on-failure -j $(JOBS)

test-thread: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=Debug -DKEEL_SANITIZE=thread -DKEEL_BUILD_EXAMPLES=OFF
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1 $(XVFB) ctest --output-on-failure -j $(JOBS)

test-windows:
	./scripts/test-windows.sh

# make test and make demo in a new minimal Debian 12 root (needs root and the
# network; the root is cached in /var/cache/keel-fresh).
test-fresh:
	JOBS=$(JOBS) ./scripts/test-fresh.sh

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-asan $(BUILD)-tsan build-windows
