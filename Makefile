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

# The player opens the sample card that the build makes, so a fresh machine shows it at work.
# As root the map's browser cannot use its sandbox: the player is told so in the open.
run: build
	@if [ "$$(id -u)" -eq 0 ]; then \
	  echo "make run: running as root, so the map's browser runs without its sandbox (--no-sandbox)"; \
	  $(BUILD_DIR)/bin/korvant-player --no-sandbox $(BUILD_DIR)/sample-card; \
	else \
	  $(BUILD_DIR)/bin/korvant-player $(BUILD_DIR)/sample-card; \
	fi

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)

screenshots: build
	cmake --build $(BUILD_DIR) --target screenshots

bench: build
	bash bench/run_all.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
