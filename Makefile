# The two commands of the project: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= 2
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test bench screenshots clean

all: build

setup:
	@bash scripts/setup

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/build.ninja

build: setup configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/bin/korvant-player ]; then $(BUILD_DIR)/bin/korvant-player; \
	else $(BUILD_DIR)/bin/korvant --help; fi

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)

screenshots: build
	cmake --build $(BUILD_DIR) --target screenshots

bench: build
	bash bench/run_all.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
