# The two commands of the README: `make demo` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# CI builds with warnings as errors; a user's newer compiler should not stop
# a build over a new warning.
WERROR := $(if $(CI),ON,OFF)

.PHONY: all build configure demo test clean

all: build

configure:
	cmake -S . -B $(BUILD_DIR) -DBBS_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Each first fetches the Debian packages it uses, where the machine allows.
demo:
	tools/deps.sh demo
	$(MAKE) --no-print-directory build
	tools/demo.sh $(BUILD_DIR)

test:
	tools/deps.sh test
	$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
