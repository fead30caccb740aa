# Every entry point of the project. Each target runs the idempotent bootstrap first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
B := build
NATIVE := $(B)/native
ASAN := $(B)/asan
WASM := $(B)/wasm
FUZZ := $(B)/fuzz
FUZZ_SECONDS ?= 10
export NODE_PATH := /usr/share/nodejs

.PHONY: bootstrap build native asan wasm fuzz web test test-native test-asan test-wasm \
        test-fuzz test-web test-server fuzz-long bench run format format-check clean

bootstrap:
	@scripts/bootstrap

build: bootstrap native wasm web

native: bootstrap
	@cmake -S . -B $(NATIVE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@ninja -C $(NATIVE) -j $(JOBS)

asan: bootstrap
	@cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBREVANE_SANITIZE=ON >/dev/null
	@ninja -C $(ASAN) -j $(JOBS)

wasm: bootstrap
	@emcmake cmake -S . -B $(WASM) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node >/dev/null
	@ninja -C $(WASM) -j $(JOBS)

fuzz: bootstrap
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBREVANE_FUZZ=ON >/dev/null
	@ninja -C $(FUZZ) -j $(JOBS)

web: wasm
	@cd web && npm run --silent build

test: format-check test-native test-asan test-wasm test-fuzz test-web
	@echo "make test: all suites passed"

test-native: native
	@cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	@cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

test-wasm: wasm native
	@BREVANE_WASM_DIR=$(abspath $(WASM))/core/wasm BREVANE_NATIVE_DIR=$(abspath $(NATIVE)) \
	  node --test --test-timeout=600000 $$(find core server -name '*.test.mjs' | sort)

test-fuzz: fuzz
	@scripts/fuzz-smoke $(FUZZ)/core/fuzz $(FUZZ_SECONDS)

fuzz-long: fuzz
	@scripts/fuzz-smoke $(FUZZ)/core/fuzz $${SECONDS_PER_TARGET:-600}

test-web: web
	@cd web && npm run --silent test

bench: native wasm
	@$(NATIVE)/core/core_bench --benchmark_min_time=1 2>&1 | grep -v '^\*\*\*'
	@for b in core/bench/*.bench.mjs; do BREVANE_WASM_DIR=$(abspath $(WASM))/core/wasm \
	  BREVANE_NATIVE_DIR=$(abspath $(NATIVE)) node $$b; done
	@scripts/bench-server $(NATIVE)

run: bootstrap native web
	@scripts/run

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	@git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror

clean:
	rm -rf $(B) web/out
